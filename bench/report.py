#!/usr/bin/env python3
"""Turns the JSON of quillora-bench and the line of quillora-bench-memory into
the table of medians, ratios and targets (Markdown) on standard output.

usage: report.py RESULTS.json[,MORE.json...] MEMORY.txt LOAD_BEFORE LOAD_AFTER

With several result files (comma-separated), a benchmark in a later file
replaces the same benchmark in an earlier one: a partial re-run (--filter) on a
quieter machine can be merged into a full run.
"""
import json
import sys

KB, MB = 1024, 1024 * 1024


def size_name(b):
    return f"{b // MB} MB" if b >= MB else f"{b // KB} KB"


def words_name(n):
    return f"{n:,}"


def load(path):
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    runs = {}  # (family, args) -> list of iteration entries
    medians = {}  # (family, args) -> median aggregate entry
    for b in data["benchmarks"]:
        parts = b["run_name"].split("/")
        family = parts[0]
        args = tuple(int(p) for p in parts[1:] if p.isdigit())
        key = (family, args)
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                medians[key] = b
        else:
            runs.setdefault(key, []).append(b)
    result = {}
    for key, entries in runs.items():
        result[key] = medians.get(key, entries[len(entries) // 2] if entries else None)
        result[key] = dict(result[key])
        result[key]["repetitions"] = len(entries)
    return data.get("context", {}), result


def ms(entry, field="real_time"):
    unit = entry.get("time_unit", "ns")
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[unit]
    return entry[field] * scale


def fmt_ms(v):
    if v >= 10_000:
        return f"{v / 1000:,.1f} s"
    if v >= 100:
        return f"{v:,.0f} ms"
    if v >= 1:
        return f"{v:.1f} ms"
    return f"{v:.3f} ms"


def verdict(ok):
    return "met" if ok else "**missed**"


def main():
    results_path, memory_path, load_before, load_after = sys.argv[1:5]
    context, r = {}, {}
    for path in results_path.split(","):
        c, more = load(path)
        context = context or c
        r.update(more)
    out = []
    p = out.append

    run_sizes = sorted({k[1] for k in r if k[0] == "CheckRun"})
    targets = {(4 * KB, 1000): 15, (64 * KB, 10000): 40, (1 * MB, 50000): 150, (16 * MB, 50000): 2000}
    ratio_targets = {(64 * KB, 10000): 50, (1 * MB, 50000): 1000}

    p("### Whole check run (click to result line, database read included)\n")
    p("| text × words | repeat click (median) | first click (median) | target | | hits |")
    p("|---|---:|---:|---:|---|---:|")
    for s in run_sizes:
        e = r[("CheckRun", s)]
        first = r.get(("CheckRunFirstClick", s))
        t = targets.get(s)
        v = ms(e)
        p(f"| {size_name(s[0])} × {words_name(s[1])} | {fmt_ms(v)} | "
          f"{fmt_ms(ms(first)) if first else '—'} | "
          f"{'< ' + fmt_ms(t) if t else ''} | {verdict(v < t) if t else ''} | "
          f"{int(e.get('label_hits', 0)):,} |")
    p("")
    p("Repeat click: the matcher built for the unchanged list is kept, as the program does; "
      "the database is read at every click. First click: a new window, matcher built. "
      "Both include the layout and repaint the click leaves for the event loop.\n")

    p("### Against the literal word-by-word loop over the editor\n")
    p("| text × words | literal loop | measured part of the list | check run | ratio | target | |")
    p("|---|---:|---:|---:|---:|---:|---|")
    for s in run_sizes:
        n = r.get(("Naive", s))
        e = r.get(("CheckRun", s))
        if not n or not e:
            continue
        base = ms(n, "real_time")
        frac = n.get("measured_fraction", 1.0)
        ratio = base / ms(e)
        t = ratio_targets.get(s)
        note = "" if frac >= 1 else " (extrapolated)"
        p(f"| {size_name(s[0])} × {words_name(s[1])} | {fmt_ms(base)}{note} | {frac:.1%} | "
          f"{fmt_ms(ms(e))} | {ratio:,.0f}× | {'≥ ' + str(t) + '×' if t else ''} | "
          f"{verdict(ratio >= t) if t else ''} |")
    p("")
    p("The literal loop gets the list from memory (its database read is not counted, "
      "which flatters it). Where it would run longer than a minute it stops after the "
      "word during which the minute ran out and its time is extrapolated linearly to "
      "the whole list.\n")

    p("### Stages\n")
    p("| list | read database, unchanged (copy and SHA-256) | read database, parsed (helper process included) | build matcher | target (build) |")
    p("|---:|---:|---:|---:|---|")
    lists = sorted({k[1][0] for k in r if k[0] == "ReadWords"} | {k[1][0] for k in r if k[0] == "BuildMatcher"})
    for n in lists:
        rd = r.get(("ReadWords", (n,)))
        rp = r.get(("ReadWordsParsed", (n,)))
        bd = r.get(("BuildMatcher", (n,)))
        tgt = ""
        if n == 50000 and bd:
            tgt = f"< 30 ms: {verdict(ms(bd) < 30)}"
        p(f"| {words_name(n)} | {fmt_ms(ms(rd)) if rd else '—'} | {fmt_ms(ms(rp)) if rp else '—'} | "
          f"{fmt_ms(ms(bd)) if bd else '—'} | {tgt} |")
    p("")

    scans = {k[1]: v for k, v in r.items() if k[0] == "Scan"}
    if scans:
        sizes = sorted({s[0] for s in scans})
        counts = sorted({s[1] for s in scans})
        p("Scanning, MB/s of UTF-16 text (median; target ≥ 200 MB/s), and characters per hit:\n")
        p("| text | " + " | ".join(words_name(c) + " words" for c in counts) + " |")
        p("|---|" + "---:|" * len(counts))
        worst = None
        for b in sizes:
            cells = []
            for c in counts:
                e = scans.get((b, c))
                if not e:
                    cells.append("—")
                    continue
                mbs = e["bytes_per_second"] / MB
                worst = mbs if worst is None else min(worst, mbs)
                cells.append(f"{mbs:,.0f} ({e.get('chars_per_hit', 0):.0f})")
            p(f"| {size_name(b)} | " + " | ".join(cells) + " |")
        p("")
        if worst is not None:
            p(f"Slowest scan: {worst:,.0f} MB/s — {verdict(worst >= 200)}.\n")

    folds = sorted(k[1][0] for k in r if k[0] == "BuildVariantFinder")
    withv = {k[1]: v for k, v in r.items() if k[0] == "ScanWithVariants"}
    if folds or withv:
        p("### Variants\n")
    if folds:
        p("| list | build the folded list | target |")
        p("|---:|---:|---|")
        for n in folds:
            e = r[("BuildVariantFinder", (n,))]
            tgt = f"≤ 30 ms: {verdict(ms(e) <= 30)}" if n == 50000 else ""
            p(f"| {words_name(n)} | {fmt_ms(ms(e))} | {tgt} |")
        p("")
    if withv:
        p("Matching with variants off (exact scan) and on (exact scan, folding the text, "
          "scanning the projection, verifying the matches), lists built:\n")
        p("| text × words | off | on | on / off | variants |")
        p("|---|---:|---:|---:|---:|")
        for b, c in sorted({(s[0], s[1]) for s in withv}):
            off, on = withv.get((b, c, 0)), withv.get((b, c, 1))
            if not off or not on:
                continue
            p(f"| {size_name(b)} × {words_name(c)} | {fmt_ms(ms(off))} | {fmt_ms(ms(on))} | "
              f"{ms(on) / ms(off):.1f}× | {int(on.get('variants', 0)):,} |")
        p("")

    colours = sorted(k[1] for k in r if k[0] == "Colour")
    if colours:
        p("Colouring the hits in the shown editor (layout and repaint included):\n")
        p("| text × words | median | covered ranges | glyph shaping |")
        p("|---|---:|---:|---|")
        for s in colours:
            e = r[("Colour", s)]
            shaping = "on" if e.get("shaping", 0) else "off"
            p(f"| {size_name(s[0])} × {words_name(s[1])} | {fmt_ms(ms(e))} | {int(e.get('ranges', 0)):,} | {shaping} |")
        p("")

    try:
        with open(memory_path, encoding="utf-8") as f:
            line = f.read().strip()
    except OSError:
        line = ""
    if line:
        kv = dict(item.split("=", 1) for item in line.split() if "=" in item)
        mib = lambda k: int(kv[k]) / 1024
        text_mb = int(kv["text_bytes"]) / MB
        limit = 20 * text_mb + 100
        run_peak = mib("run_peak") if int(kv["run_peak"]) > 0 else mib("run_peak_total")
        p(f"### Peak memory, 16 MB × 50,000 words (own process)\n")
        p("| before the text | editor holding the text | peak while pasting (setup) | "
          "peak during the run | run peak − before the text | process peak | limit |")
        p("|---:|---:|---:|---:|---:|---:|---:|")
        p(f"| {mib('before_text'):,.0f} MiB | {mib('after_text'):,.0f} MiB | {mib('setup_peak'):,.0f} MiB | "
          f"{run_peak:,.0f} MiB | {run_peak - mib('before_text'):,.0f} MiB | "
          f"{mib('run_peak_total'):,.0f} MiB | {limit:,.0f} MiB: {verdict(run_peak < limit)} |")
        p("")

    p(f"Machine: {context.get('num_cpus', '?')} CPUs at {context.get('mhz_per_cpu', '?')} MHz; "
      f"load average before {load_before}, after {load_after}. "
      f"Medians of {max((v['repetitions'] for v in r.values()), default=0)} repetitions "
      "(the literal loop: 1 at 1 MB and above, else 3).")
    print("\n".join(out))


if __name__ == "__main__":
    main()
