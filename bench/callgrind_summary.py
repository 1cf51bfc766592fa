#!/usr/bin/env python3
"""Sums a callgrind profile of bench/callgrind_host by object, function and line.

    callgrind_summary.py CALLGRIND_OUT FILE_BYTES [--records N] [--filter NAME]
                         [--top N]

Prints the instructions (Ir) per input byte of the whole read and of the
filter alone, then the functions and the source lines with the most
instructions.  "The filter" is every instruction inside the library NAME
(default libsdbfilter) plus the C library functions that the library calls
itself (memchr, memcpy ...); the host's routines, which the filter calls, and
what they call are the host's.
"""

import argparse
import collections
import os
import re
import sys


def parse(path):
    names = {"ob": {}, "fl": {}, "fn": {}}
    kind_of = {"ob": "ob", "cob": "ob", "fl": "fl", "fi": "fl", "fe": "fl", "cfi": "fl", "cfl": "fl",
               "fn": "fn", "cfn": "fn"}
    by_object = collections.Counter()
    by_function = collections.Counter()   # (object, function) -> exclusive Ir
    by_line = collections.Counter()       # (file, line) -> exclusive Ir
    line_function = collections.Counter()  # (file, line, function) -> exclusive Ir
    calls_out = collections.Counter()     # (caller object, callee object, callee function) -> inclusive Ir
    total = 0
    positions = 1
    ob = fl = fn = cur_file = None
    cob = cfn = None
    last_line = 0
    pending_call = False

    def name(kind, text):
        table = names[kind_of[kind]]
        m = re.match(r"\((\d+)\)(?:\s+(.*))?$", text)
        if not m:
            return text
        if m.group(2) is not None:
            table[m.group(1)] = m.group(2)
        return table.get(m.group(1), "???")

    with open(path, encoding="utf-8", errors="replace") as f:
        for raw in f:
            line = raw.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            head = line[0]
            if head.isdigit() or head in "+-*":
                fields = line.split()
                pos = fields[0]
                if pos == "*":
                    number = last_line
                elif pos[0] in "+-":
                    number = last_line + int(pos)
                else:
                    number = int(pos)
                last_line = number
                costs = fields[positions:]
                cost = int(costs[0]) if costs else 0
                if pending_call:
                    calls_out[(ob, cob if cob is not None else ob, cfn)] += cost
                    pending_call = False
                    cob = None
                    continue
                by_object[ob] += cost
                by_function[(ob, fn)] += cost
                by_line[(cur_file, number)] += cost
                line_function[(cur_file, number, fn)] += cost
                continue
            key, _, value = line.partition("=")
            if key == "positions" or line.startswith("positions:"):
                positions = len(line.split(":", 1)[1].split())
            elif line.startswith("summary:") or line.startswith("totals:"):
                total = max(total, int(line.split(":", 1)[1].split()[0] or 0))
            elif key == "ob":
                ob = name("ob", value)
            elif key == "fl":
                fl = name("fl", value)
                cur_file = fl
            elif key in ("fi", "fe"):
                cur_file = name(key, value)
            elif key == "fn":
                fn = name("fn", value)
                cur_file = fl
            elif key == "cob":
                cob = name("cob", value)
            elif key in ("cfi", "cfl"):
                name(key, value)
            elif key == "cfn":
                cfn = name("cfn", value)
            elif key == "calls":
                pending_call = True
    if total == 0:
        total = sum(by_object.values())
    return total, by_object, by_function, by_line, line_function, calls_out


def short(path, width=60):
    path = path or "???"
    for prefix in (os.getcwd() + os.sep,):
        if path.startswith(prefix):
            path = path[len(prefix):]
    return path if len(path) <= width else "..." + path[-(width - 3):]


def source_text(path, number, cache={}):
    if path not in cache:
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                cache[path] = f.read().splitlines()
        except OSError:
            cache[path] = []
    lines = cache[path]
    return lines[number - 1].strip() if 0 < number <= len(lines) else ""


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("profile")
    parser.add_argument("file_bytes", type=int)
    parser.add_argument("--records", type=int, default=0)
    parser.add_argument("--filter", default="libsdbfilter")
    parser.add_argument("--top", type=int, default=20)
    args = parser.parse_args()

    total, by_object, by_function, by_line, line_functions, calls_out = parse(args.profile)
    # The function that spends the most at each line.
    line_function = {}
    for (path, number, fn), cost in sorted(line_functions.items(), key=lambda x: x[1]):
        line_function[(path, number)] = fn
    size = args.file_bytes
    is_filter = lambda obj: obj is not None and args.filter in os.path.basename(obj)
    filter_objects = [o for o in by_object if is_filter(o)]
    host_program = None
    # The host program is the object whose routines the filter calls back.
    for (caller, callee, _fn), _cost in calls_out.items():
        if is_filter(caller) and callee is not None and not is_filter(callee) and "libc" not in callee:
            if "hargen" not in callee:
                host_program = callee
    filter_own = sum(by_object[o] for o in filter_objects)
    filter_libc = collections.Counter()
    for (caller, callee, fn), cost in calls_out.items():
        if is_filter(caller) and callee is not None and not is_filter(callee) and callee != host_program:
            filter_libc[fn] += cost
    filter_total = filter_own + sum(filter_libc.values())

    print(f"input bytes: {size:,}" + (f", records: {args.records:,}" if args.records else ""))
    print(f"instructions (Ir) of the whole read: {total:,} = {total / size:.2f} per input byte"
          + (f", {total / args.records:,.0f} per record" if args.records else ""))
    print(f"  the filter: {filter_total:,} = {filter_total / size:.2f} per byte "
          f"({100.0 * filter_total / total:.1f}%): {filter_own / size:.2f} in the library itself, "
          f"{sum(filter_libc.values()) / size:.2f} in the C library functions it calls")
    for fn, cost in filter_libc.most_common(6):
        if cost < 0.005 * size:
            break
        print(f"      {cost / size:6.3f} per byte  {fn}")
    host = total - filter_total
    print(f"  the host (its routines, its reads' memcpy, the loader): {host:,} = {host / size:.2f} per byte "
          f"({100.0 * host / total:.1f}%)")
    print()
    print("by object (exclusive Ir):")
    for obj, cost in by_object.most_common():
        print(f"  {cost:>14,}  {100.0 * cost / total:5.1f}%  {cost / size:6.3f}/byte  {os.path.basename(obj or '???')}")
    print()
    print(f"top {args.top} functions (exclusive Ir, inlined code counted in the function it is inlined into):")
    for (obj, fn), cost in by_function.most_common(args.top):
        print(f"  {cost:>14,}  {100.0 * cost / total:5.1f}%  {cost / size:6.3f}/byte  {fn}  "
              f"[{os.path.basename(obj or '???')}]")
    print()
    print(f"top {args.top} source lines (exclusive Ir):")
    for (path, number), cost in by_line.most_common(args.top):
        text = source_text(path, number)
        print(f"  {cost:>14,}  {100.0 * cost / total:5.1f}%  {short(path, 48)}:{number}  "
              f"({line_function.get((path, number), '?')[:40]})  {text[:70]}")


if __name__ == "__main__":
    sys.exit(main())
