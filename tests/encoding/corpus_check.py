#!/usr/bin/env python3
"""The encoding a file is found in, held to a corpus of address lists.

Each corpus/LANGUAGE.csv holds names, streets and towns of one language in
UTF-8.  For every code page that language was written in, sdbmake makes a
file of it in that page; sdbdump then dumps it once with the page named and
once with none.  The choice is right when both dumps are the same.  Prints
the table of every file's choice (and what --schema says of it) and fails
when more than MOST_WRONG are wrong.

    corpus_check.py SDBMAKE SDBDUMP [--run-with WRAPPER] [--expect CHOICES]

--expect: a file of "language page choice" lines (as the table prints them)
that the choices must equal, line for line: the same choices on another
platform.  Every file is made twice: as written, and with its texts in
capitals as many DOS files hold them (where the page has the capitals);
each set may have at most MOST_WRONG wrong.  Everything is written inside a
temporary folder of its own.
"""

import argparse
import pathlib
import subprocess
import sys
import tempfile
import time
import unicodedata

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus"
MOST_WRONG = 2

# Every language of the corpus and the code pages its files were written in.
PAGES = {
    "french": ["437", "850", "1252", "863", "mac-roman"],
    "german": ["437", "850", "1252"],
    "spanish": ["850", "1252"],
    "portuguese": ["860", "1252"],
    "italian": ["437", "1252"],
    "danish": ["865", "1252"],
    "swedish": ["850", "1252"],
    "icelandic": ["861", "1252"],
    "polish": ["852", "1250", "iso-8859-2"],
    "czech": ["852", "1250"],
    "hungarian": ["852", "1250"],
    "croatian": ["852", "1250"],
    "russian": ["866", "1251", "koi8-r"],
    "ukrainian": ["1251", "koi8-u"],
    "bulgarian": ["866", "1251"],
    "serbian": ["855", "1251"],
    "greek": ["737", "869", "1253", "iso-8859-7"],
    "turkish": ["857", "1254", "iso-8859-9"],
    "hebrew": ["862", "1255"],
    "arabic": ["864", "1256"],
    "thai": ["874"],
    "lithuanian": ["775", "1257"],
    "latvian": ["775", "1257"],
    "estonian": ["1257"],
    "vietnamese": ["1258"],
    "japanese": ["932"],
    "chinese_simplified": ["936"],
    "chinese_traditional": ["950"],
    "korean": ["949"],
}


def dos_arabic(text):
    """Arabic as the DOS page 864 holds it: each letter in a presentation
    form that page has (isolated first), for Python's cp864 has no other."""
    out = []
    for ch in text:
        name = unicodedata.name(ch, "")
        for form in (" ISOLATED FORM", " FINAL FORM", " INITIAL FORM", " MEDIAL FORM", ""):
            try:
                shaped = unicodedata.lookup(name + form) if form else ch
                shaped.encode("cp864")
            except (KeyError, UnicodeEncodeError):
                continue
            out.append(shaped)
            break
        else:
            out.append(ch)
    return "".join(out)


def vietnamese_1258(text):
    """Vietnamese as code page 1258 holds it: the letters it has whole (â,
    ơ, ...), the tone marks after them."""
    out = []
    for ch in unicodedata.normalize("NFD", text):
        base = max((i for i, c in enumerate(out) if not unicodedata.combining(c)), default=None)
        if base is not None and unicodedata.combining(ch):
            whole = unicodedata.normalize("NFC", out[base] + ch)
            try:
                if len(whole) == 1:
                    whole.encode("cp1258")
                    out[base] = whole
                    continue
            except UnicodeEncodeError:
                pass
        out.append(ch)
    return "".join(out)


# The pages whose files Python's codecs make (sdbmake --encoding raw of the
# bytes), the text first put the way that page holds it.
BY_PYTHON = {"864": ("cp864", dos_arabic), "1258": ("cp1258", vietnamese_1258)}


def run(command, wrapper):
    """The tool's run.  Under a wrapper (wine) a process start now and then
    fails on a loaded machine and succeeds when tried again: a failure that
    the tool itself did not tell (its messages begin with its name) is tried
    again, at most five times in all."""
    tool = pathlib.Path(command[0]).stem.encode()
    for attempt in range(5):
        if attempt > 0:
            time.sleep(0.1 * attempt)
        result = subprocess.run(wrapper + command, capture_output=True, check=False)
        if not wrapper or result.returncode == 0 or tool + b": " in result.stderr:
            break
    return result


def in_capitals(source, folder):
    """The CSV with every text in capitals, as many DOS files hold it (the
    header as it is)."""
    header, body = source.read_text(encoding="utf-8").split("\n", 1)
    capitals = folder / f"{source.stem}-capitals.csv"
    capitals.write_text(header + "\n" + body.upper(), encoding="utf-8")
    return capitals


def choose(args, folder, language, page, capitals):
    """(page, what sdbdump chose, right, what --schema says) for one file of
    the corpus; None when the page cannot hold the text in capitals."""
    made = folder / f"{language}-{page}{'-capitals' if capitals else ''}.sdb"
    source = CORPUS / f"{language}.csv"
    if capitals:
        source = in_capitals(source, folder)
    if page in BY_PYTHON:
        codec, shape = BY_PYTHON[page]
        encoded = made.with_suffix(".csv")
        encoded.write_bytes(shape(source.read_text(encoding="utf-8")).encode(codec))
        result = run([args.sdbmake, "--encoding", "raw", str(made), str(encoded)], args.wrapper)
    else:
        result = run([args.sdbmake, "--encoding", page, str(made), str(source)], args.wrapper)
    if result.returncode != 0 and capitals:
        return None
    if result.returncode != 0:
        return page, "unmade: " + result.stderr.decode("utf-8", "replace").strip(), False, ""
    named = run([args.sdbdump, "--format", "csv", "--encoding", page, str(made)], args.wrapper)
    found = run([args.sdbdump, "--format", "csv", str(made)], args.wrapper)
    schema = run([args.sdbdump, "--schema", str(made)], args.wrapper).stdout.decode("utf-8", "replace")
    line = next((l for l in schema.splitlines() if l.startswith("encoding: ")), "encoding: ?")
    chosen = line[len("encoding: "):].split(",")[0]
    how = line[len("encoding: ") + len(chosen) + 2:]
    return page, chosen, named.returncode == 0 and named.stdout == found.stdout, how


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("sdbmake")
    parser.add_argument("sdbdump")
    parser.add_argument("--run-with", dest="wrapper", default="", help="a program that runs the tools (wine)")
    parser.add_argument("--expect", help="the choices another platform made")
    args = parser.parse_args()
    args.wrapper = args.wrapper.split() if args.wrapper else []
    rows = []
    with tempfile.TemporaryDirectory(prefix="sdb_corpus_") as folder:
        for capitals in (False, True):
            for language, pages in PAGES.items():
                for page in pages:
                    row = choose(args, pathlib.Path(folder), language, page, capitals)
                    if row is not None:
                        rows.append((language + (" in capitals" if capitals else ""),) + row)
    failed = False
    for capitals in (False, True):
        these = [r for r in rows if r[0].endswith(" in capitals") == capitals]
        wrong = [r for r in these if not r[3]]
        for language, page, chosen, right, how in these:
            print(f"{language.replace(' ', '-')} {page} {chosen}   {'' if right else 'WRONG '}{how}")
        print(f"{len(these) - len(wrong)} of {len(these)} files{' in capitals' if capitals else ''} found right")
        failed = failed or len(wrong) > MOST_WRONG
    if args.expect:
        expected = pathlib.Path(args.expect).read_text(encoding="utf-8").splitlines()
        got = [f"{language.replace(' ', '-')} {page} {chosen}" for language, page, chosen, _, _ in rows]
        if len(expected) != len(got):
            print(f"{args.expect} holds {len(expected)} choices, the corpus {len(got)}")
            failed = True
        for want, have in zip(expected, got):
            if want.split("   ")[0] != have:
                print(f"differs from {args.expect}: {have} (there: {want})")
                failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
