#!/usr/bin/python3
"""The per-token profile of LanguageModelBench runs made with LM_BENCH_PROFILE=1, one table per
benchmark (test) with a column per thread count: microseconds per token in each kernel / of which
waiting at the end of parallel sections, and the projections' read speed.
usage: profile-table.py TITLE RESULT.json..."""
import json, re, sys

title, paths = sys.argv[1], sys.argv[2:]
runs = {}  # test -> threads -> benchmark
for path in paths:
    for b in json.load(open(path))["benchmarks"]:
        m = re.match(r"(Prefill|Generate)/tokens:(\d+)/threads:(\d+)", b["name"])
        if m and "sections" in b:
            runs.setdefault(("pp" if m[1] == "Prefill" else "tg") + m[2], {})[int(m[3])] = b
for test, by_threads in runs.items():
    threads = sorted(by_threads)
    kernels = sorted({k[:-3] for b in by_threads.values() for k in b if k.endswith(" us")},
                     key=lambda k: -max(b.get(k + " us", 0) for b in by_threads.values()))
    print(f"\n### {title} {test}: profile, µs per token (of which waiting at the end of parallel sections)\n")
    print("| kernel | " + " | ".join(f"{t} thr" for t in threads) + " |")
    print("|---|" + "---|" * len(threads))
    for k in kernels:
        cells = []
        for t in threads:
            b = by_threads[t]
            us, wait, speed = b.get(k + " us"), b.get(k + " wait"), b.get(k + " GB/s")
            cell = "-" if us is None else f"{us:.1f}" + (f" ({wait:.1f})" if wait else "") + (f", {speed:.0f} GB/s" if speed else "")
            cells.append(cell)
        print(f"| {k} | " + " | ".join(cells) + " |")
    print("| **sum** | " + " | ".join(f"{sum(v for k, v in by_threads[t].items() if k.endswith(' us')):.1f}" for t in threads) + " |")
    print("| parallel sections | " + " | ".join(f"{by_threads[t]['sections']:.0f}" for t in threads) + " |")
    print("| tokens/s (profiled) | " + " | ".join(f"{by_threads[t]['tokens_per_second']:.1f}" for t in threads) + " |")
