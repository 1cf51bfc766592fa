#!/usr/bin/env python3
"""Turns the benchmark results (Google Benchmark JSON) into a plot and a table.

    plot_bench.py [RESULTS_JSON] [--out DIR] [--no-plot]

Writes DIR/throughput_vs_buffer.png (the filter beside the byte loop over the
same buffered stream, for each buffer size, and the host reads per run) and
DIR/results.md, and prints the Markdown to standard output.  DIR defaults to
the folder of RESULTS_JSON (docs/bench/results.json by default).

The plot needs matplotlib (Debian: python3-matplotlib); without it, or with
--no-plot, only the table is made.
"""

import argparse
import json
import os
import sys

MIB = 1024.0 * 1024.0


def load(path):
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    runs = data.get("benchmarks", [])
    # With repetitions, keep the medians; otherwise the plain runs.
    medians = [r for r in runs if r.get("run_type") == "aggregate" and r.get("aggregate_name") == "median"]
    chosen = medians if medians else [r for r in runs if r.get("run_type", "iteration") == "iteration"]
    results = {}
    for run in chosen:
        name = run.get("run_name") or run["name"]
        name = name.split("/iterations:")[0]
        if run.get("error_occurred"):
            continue
        results[name] = run
    return data.get("context", {}), results


def parse(name):
    """'Seq.Filter/mixed/packed/kb:64' -> ('Seq.Filter', 'mixed', 'packed', 'kb', 64)."""
    parts = name.split("/")
    family = parts[0]
    table = parts[1] if len(parts) > 1 else ""
    layout = parts[2] if len(parts) > 2 else ""
    key, value = "", 0
    if len(parts) > 3 and ":" in parts[3]:
        key, raw = parts[3].split(":", 1)
        value = int(raw)
    return family, table, layout, key, value


def select(results, family, table=None, layout=None):
    found = {}
    for name, run in results.items():
        fam, tab, lay, _key, value = parse(name)
        if fam == family and (table is None or tab == table) and (layout is None or lay == layout):
            found[(tab, lay, value)] = run
    return found


def mibs(run):
    return run.get("bytes_per_second", 0.0) / MIB


def ns_per_byte(run):
    rate = run.get("bytes_per_second", 0.0)
    return 1e9 / rate if rate else float("nan")


def ratio(a, b):
    return a / b if b else float("nan")


def fmt(value, digits=0):
    if value != value:  # NaN
        return "-"
    return f"{value:,.{digits}f}"


def paired(run):
    """A paired ratio as 'median (min-max)', or '-' without the run."""
    return f"{run['ratio']:.2f} ({run['ratio_min']:.2f}-{run['ratio_max']:.2f})" if run else "-"


def figure(run, key, digits=0):
    """A counter of a run, formatted."""
    return fmt(run.get(key, 0), digits)


def rate(run):
    """A run's MiB/s, or '-' without the run."""
    return fmt(mibs(run)) if run else "-"


def row(cells):
    """A row of a Markdown table."""
    return "| " + " | ".join(cells) + " |"


def table_head(columns, left=0):
    """The first two lines of a table: the column names, and the rule under
    them, the first `left` columns aligned left and the others right."""
    rules = ["---"] * left + ["---:"] * (len(columns) - left)
    return [row(columns), "|" + "|".join(rules) + "|"]


def by_size(found):
    """The runs found by select(), by the number of their last part."""
    return sorted(found.items(), key=lambda x: x[0][2])


def sequential_reads(context, results, seq_filter, goals):
    seq_loop = select(results, "Seq.ByteLoop")
    seq_pair = select(results, "Ratio.Seq")
    own_pair = select(results, "Ratio.Own")
    out = [f"### Sequential reads ({context.get('big_file_mib', '?')} MiB files, "
           f"{context.get('main_buffer_kb', '?')} KB buffer)\n",
           "Filter and byte loop measured apart, and the paired ratios: both in turn within every "
           "iteration, median of the iterations (min-max), with host routines that fold every value "
           "(folded) and with routines that only count (the filter's own share).\n"]
    out += table_head(["table", "layout", "filter MiB/s (folded)", "records/s", "byte loop MiB/s",
                       "filter / byte loop", "paired, folded", "paired, own share", "own share MiB/s",
                       "host reads", "buffer fills (ideal)"], left=2)
    folded, owned = [], []
    for (table, layout, kb), run in sorted(seq_filter.items()):
        loop = seq_loop.get((table, layout, kb))
        pair = seq_pair.get((table, layout, kb))
        own = own_pair.get((table, layout, kb))
        apart = ratio(mibs(run), mibs(loop)) if loop else float("nan")
        own_rate = own["filter_bytes_per_second"] / MIB if own else float("nan")
        out.append(row([table, layout, fmt(mibs(run)), figure(run, "items_per_second"), rate(loop), fmt(apart, 2),
                        paired(pair), paired(own), fmt(own_rate), figure(run, "host_reads"),
                        figure(run, "ideal_fills")]))
        if pair:
            folded.append((f"{table}/{layout}", pair["ratio"]))
        if own:
            owned.append((f"{table}/{layout}", own["ratio"]))
    for what, ratios, bound in (("the filter's own share", owned, 0.8), ("the folded read", folded, 0.5)):
        if ratios:
            where, lowest = min(ratios, key=lambda x: x[1])
            goals.append((f"{what} at {bound} or more of the byte loop, every table and layout",
                          lowest >= bound, f"lowest {lowest:.2f} ({where})"))
    out += other_readers(results, seq_filter, goals)
    out.append("")
    return out


def other_readers(results, seq_filter, goals):
    """shapelib's DBF reader and memcpy over the same bytes as the sequential reads."""
    out = []
    for (table, layout, kb), run in select(results, "Dbf.Shapelib").items():
        mine = seq_filter.get((table, layout, kb))
        if not mine:
            continue
        times = ratio(mine.get("items_per_second", 0), run.get("items_per_second", 0))
        out.append(f"\nshapelib's DBF reader on a .dbf of the same rows ({fmt(run.get('file_bytes', 0) / MIB)} MiB, "
                   f"every field read and folded): {figure(run, 'items_per_second')} records/s; the filter "
                   f"reads {times:.1f} times as many.")
        goals.append((f"4 times shapelib's rows/s or more ({table} table)", times >= 4, f"{times:.1f}"))
    for (_t, _l, kb), run in select(results, "Seq.Memcpy").items():
        out.append(f"\nmemcpy of the same bytes in {kb} KB pieces: {fmt(mibs(run))} MiB/s.")
    return out


def buffer_sizes(context, results, buf_filter, goals):
    buf_loop = select(results, "Buffer.ByteLoop")
    buf_memcpy = select(results, "Buffer.Memcpy")
    buf_pair = select(results, "Ratio.Buffer")
    out = [f"### Buffer size (option 111), mixed table, packed layout, {context.get('big_file_mib', '?')} MiB\n"]
    out += table_head(["buffer KB", "filter MiB/s", "byte loop MiB/s", "filter / byte loop", "paired ratio",
                       "memcpy MiB/s", "host reads", "reads with data", "buffer fills (ideal)", "host seeks"])
    worst_extra = 0
    for (table, layout, kb), run in by_size(buf_filter):
        loop = buf_loop.get((table, layout, kb))
        r = ratio(mibs(run), mibs(loop)) if loop else float("nan")
        extra = run.get("filled_reads", 0) - run.get("ideal_fills", 0)
        worst_extra = max(worst_extra, extra)
        pair = buf_pair.get((table, layout, kb))
        out.append(row([str(kb), fmt(mibs(run)), rate(loop), fmt(r, 2), fmt(pair["ratio"], 2) if pair else "-",
                        rate(buf_memcpy.get((table, layout, kb))), figure(run, "host_reads"),
                        figure(run, "filled_reads"), figure(run, "ideal_fills"), figure(run, "host_seeks")]))
    empty = {int(run.get("host_reads", 0) - run.get("filled_reads", 0)) for run in buf_filter.values()}
    goals.append(("host reads with data = buffer fills (sequential)", worst_extra == 0,
                  f"{int(worst_extra)} extra fills at worst; reads that found no data: "
                  + ", ".join(str(e) for e in sorted(empty))))
    out.append("")
    return out


def direct_reads(context, results, direct, goals):
    out = [f"### Direct reads (VwStreamReadRecord at random record positions, "
           f"{context.get('big_file_mib', '?')} MiB mixed packed)\n"]
    out += table_head(["buffer KB", "ns per record", "host calls per record", "reads per record",
                       "seeks per record", "bytes read per record"])
    for (_t, _l, kb), run in by_size(direct):
        ns = 1e9 / run["items_per_second"] if run.get("items_per_second") else float("nan")
        out.append(row([str(kb), fmt(ns), figure(run, "host_calls_per_record", 2), figure(run, "reads_per_record", 2),
                        figure(run, "seeks_per_record", 2), figure(run, "host_bytes_per_record")]))
    out.append("")
    return out


def file_sizes(context, results, size_filter, goals):
    size_loop = select(results, "Size.ByteLoop")
    out = [f"### File size (mixed, packed, {context.get('main_buffer_kb', '?')} KB buffer; "
           "heap of the shipped library)\n"]
    out += table_head(["file MiB", "filter ns/byte", "byte loop ns/byte", "filter / byte loop", "records/s",
                       "heap held (bytes)", "expected (bytes)"])
    held = set()
    for (table, layout, mib), run in by_size(size_filter):
        loop = size_loop.get((table, layout, mib))
        r = ratio(mibs(run), mibs(loop)) if loop else float("nan")
        held.add(int(run.get("heap_held_bytes", 0)))
        out.append(row([str(mib), fmt(ns_per_byte(run), 3), fmt(ns_per_byte(loop), 3) if loop else "-", fmt(r, 2),
                        figure(run, "items_per_second"), figure(run, "heap_held_bytes"),
                        figure(run, "heap_expected_bytes")]))
    goals.append(("shipped library's heap the same for every file size", len(held) == 1,
                  ", ".join(fmt(h) for h in sorted(held)) + " bytes"))
    out.append("")
    return out


def heap_use(context, results, heap, goals):
    out = ["### Heap of the filter's code over the counting heap\n"]
    out += table_head(["case", "records read", "allocations until the section", "allocations while reading",
                       "live blocks", "peak live blocks", "held bytes", "expected bytes", "leaked blocks"], left=1)
    during = 0
    held = set()
    for name, run in sorted(heap.items(), key=lambda x: (parse(x[0])[0], parse(x[0])[4])):
        fam, _t, _l, key, value = parse(name)
        during = max(during, run.get("allocs_during_read", 0))
        held.add(int(run.get("peak_held_bytes", 0)))
        case = f"{value:,} records read" if fam == "Heap.Records" else f"{value} MiB file, every record"
        out.append(row([case] + [figure(run, k) for k in ("records_read", "allocs_until_section", "allocs_during_read",
                                                          "live_blocks", "peak_live_blocks", "peak_held_bytes",
                                                          "expected_bytes", "leaked_blocks")]))
    expected = {int(run.get("expected_bytes", 0)) for run in heap.values()}
    goals.append(("no heap allocation per record", during == 0, f"{int(during)} allocations while reading"))
    spread = max(held) - min(expected) if held and expected else 0
    goals.append(("memory = buffer + FilterProc + field table, whatever the file size",
                  len(expected) == 1 and spread <= 128,
                  f"held {', '.join(fmt(h) for h in sorted(held))} bytes, expected "
                  f"{', '.join(fmt(e) for e in sorted(expected))} (the difference is the C heap's block headers)"))
    out.append("")
    return out


def goal_table(goals):
    if not goals:
        return []
    out = ["### Goals\n"] + table_head(["goal", "met", "figure"], left=3)
    for text, met, figure_text in goals:
        out.append(row([text, "yes" if met else "no", figure_text]))
    out.append("")
    return out


def markdown(context, results):
    """The tables of results.md: a section for each kind of benchmark that ran
    (from the runs it is about), then the goals those sections measured."""
    out = []
    goals = []
    for section, found in ((sequential_reads, select(results, "Seq.Filter")),
                           (buffer_sizes, select(results, "Buffer.Filter")),
                           (direct_reads, select(results, "Direct.Filter")),
                           (file_sizes, select(results, "Size.Filter")),
                           (heap_use, {name: run for name, run in results.items() if name.startswith("Heap.")})):
        if found:
            out += section(context, results, found, goals)
    out += goal_table(goals)
    return "\n".join(out)


def plot(results, path):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("plot_bench.py: matplotlib is missing (Debian: python3-matplotlib); no plot made", file=sys.stderr)
        return False
    filt = select(results, "Buffer.Filter")
    loop = select(results, "Buffer.ByteLoop")
    pair = select(results, "Ratio.Buffer")
    if not filt:
        print("plot_bench.py: no Buffer.* results; no plot made", file=sys.stderr)
        return False
    kbs = sorted(k[2] for k in filt)
    key = next(iter(filt))[:2]
    if all(key + (kb,) in pair for kb in kbs):
        # The paired runs: both curves from the same moments, as the ratios.
        f_rate = [pair[key + (kb,)]["filter_bytes_per_second"] / MIB for kb in kbs]
        l_rate = [pair[key + (kb,)]["byteloop_bytes_per_second"] / MIB for kb in kbs]
        shares = [pair[key + (kb,)]["ratio"] for kb in kbs]
    else:
        f_rate = [mibs(filt[key + (kb,)]) for kb in kbs]
        l_rate = [mibs(loop[key + (kb,)]) if key + (kb,) in loop else float("nan") for kb in kbs]
        shares = [ratio(f, l) for f, l in zip(f_rate, l_rate)]
    reads = [filt[key + (kb,)].get("host_reads", 0) for kb in kbs]
    fills = [filt[key + (kb,)].get("ideal_fills", 0) for kb in kbs]

    fig, (top, bottom) = plt.subplots(2, 1, figsize=(8, 7.5), sharex=True,
                                      gridspec_kw={"height_ratios": [3, 2]})
    top.plot(kbs, l_rate, "s-", color="#888888", label="byte loop (NextByte only, same stream)")
    top.plot(kbs, f_rate, "o-", color="#1f6fb4", label="filter (VwStreamRead through the ABI)")
    for kb, f, share in zip(kbs, f_rate, shares):
        if share == share:
            top.annotate(f"{100 * share:.0f}%", (kb, f), textcoords="offset points", xytext=(0, -15),
                         ha="center", fontsize=8, color="#1f6fb4")
    top.set_xscale("log", base=2)
    top.set_ylabel("throughput (MiB/s)")
    top.set_ylim(bottom=0, top=max(max(f_rate), max(v for v in l_rate if v == v)) * 1.15)
    top.set_title(f"{key[0]} table, {key[1]} layout: throughput against buffer size\n"
                  "(percentages: filter as a share of the byte loop, paired runs)", fontsize=11)
    top.grid(True, which="both", alpha=0.3)
    top.legend(loc="lower right", fontsize=9)

    bottom.plot(kbs, reads, "o-", color="#1f6fb4", label="host reads per document (filter)")
    bottom.plot(kbs, fills, "x--", color="#d62728", label="buffer fills the file needs")
    bottom.set_xscale("log", base=2)
    bottom.set_yscale("log")
    bottom.set_xlabel("buffer size (KB, host option 111)")
    bottom.set_ylabel("host reads per run")
    bottom.set_xticks(kbs)
    bottom.set_xticklabels([str(k) for k in kbs])
    bottom.grid(True, which="both", alpha=0.3)
    bottom.legend(loc="upper right", fontsize=9)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)
    return True


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default_json = os.path.join(here, "..", "docs", "bench", "results.json")
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("results", nargs="?", default=default_json)
    parser.add_argument("--out", default=None, help="folder for the PNG and results.md")
    parser.add_argument("--no-plot", action="store_true")
    args = parser.parse_args()
    out_dir = args.out or os.path.dirname(os.path.abspath(args.results))
    os.makedirs(out_dir, exist_ok=True)

    context, results = load(args.results)
    text = markdown(context, results)
    load_avg = context.get("load_avg", [])
    header = (f"Machine: {context.get('num_cpus', '?')} CPUs at {context.get('mhz_per_cpu', '?')} MHz; "
              f"library {os.path.basename(context.get('filter_library', '?'))}; "
              f"run {context.get('date', '?')}"
              + (f"; load average at the start {', '.join(f'{x:.1f}' for x in load_avg)}" if load_avg else "")
              + ".\n\n")
    with open(os.path.join(out_dir, "results.md"), "w", encoding="utf-8") as f:
        f.write(header + text + "\n")
    print(header + text)
    if not args.no_plot:
        png = os.path.join(out_dir, "throughput_vs_buffer.png")
        if plot(results, png):
            print(f"plot: {png}", file=sys.stderr)


if __name__ == "__main__":
    main()
