#!/usr/bin/python3
"""The table of one compare-llama.sh measurement: tokens/s medians of this runtime and llama.cpp
per test and thread count, and for generation the memory-bandwidth limit (weight bytes read per
token over the read bandwidth measured at that thread count) and the fraction of it reached.
usage: compare-table.py RESULT_FOLDER PRESET KIND"""
import glob, json, os, re, sys

folder, preset, kind = sys.argv[1:4]


def medians(pattern):
    """Benchmark runs of the files matching `pattern`: the median of repeated runs, else the one run."""
    runs = {}
    for path in glob.glob(os.path.join(folder, pattern)):
        for b in json.load(open(path))["benchmarks"]:
            if b.get("aggregate_name") == "median" or (b["run_type"] == "iteration" and b["run_name"] not in runs):
                runs[b["run_name"]] = b
    return runs.values()

def runtime_figures(pattern):
    """Tokens/s per (test, threads) and (ms, prompt tokens) of the first token per thread count."""
    speeds, first = {}, {}
    for b in medians(pattern):
        m = re.match(r"(Prefill|Generate)/tokens:(\d+)/threads:(\d+)", b["name"])
        if m:
            speeds[(("pp" if m[1] == "Prefill" else "tg") + m[2], int(m[3]))] = b["tokens_per_second"]
        m = re.match(r"FirstToken/threads:(\d+)", b["name"])
        if m:
            to_ms = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
            first[int(m[1])] = (b["real_time"] * to_ms, int(b["prompt_tokens"]))
    return speeds, first

bandwidth, peer, peer_first_token = {}, {}, {}
ours, first_token = runtime_figures("ours-*.json")
before, before_first_token = runtime_figures("before-*.json")
for b in medians("bandwidth-*.json"):
    m = re.match(r"(PoolRead|PlainThreadsRead)/threads:(\d+)", b["name"])
    bandwidth[(m[1], int(m[2]))] = b["bytes_per_second"]
for line in open(os.path.join(folder, "peer.txt")):
    if line.startswith("{"):
        r = json.loads(line)
        peer[(r["test"], r["threads"])] = r
first_token_file = os.path.join(folder, "peer-first-token.txt")
for line in open(first_token_file) if os.path.exists(first_token_file) else []:
    if line.startswith("{"):
        r = json.loads(line)
        peer_first_token.setdefault(r["threads"], {})["pp" if r["test"].startswith("pp") else "tg"] = r["median"]
weights = json.load(open(os.path.join(folder, "weight-bytes.json")))
threads = sorted({t for _, t in ours} | {t for _, t in peer})
read = weights["read_per_token"]

def cell(value, digits=1):
    return f"{value:.{digits}f}" if value else "-"

def share(speed, limit):
    return f"{speed / limit:.0%}" if speed and limit else "-"

print(f"\n### {preset} {kind}: tokens/s (medians), this runtime vs llama.cpp on the same weights\n")
some_peer = next(iter(peer.values()), None)
print(f"Weights: {weights['file_bytes']} bytes of files, {read} bytes read per generated token; llama.cpp: "
      + (f"{some_peer['desc']}, {some_peer['size']} bytes of weights.\n" if some_peer else "no figures.\n"))
# With an earlier build measured in the same rows, its figure and share of the limit come first.
before_head, before_rule = ("before | before of limit | ", "---|---|") if before else ("", "")
print(f"| test | threads | {before_head}this runtime | llama.cpp | ratio | read GB/s (pool / plain threads) | limit tok/s | of limit |")
print(f"|---|---|{before_rule}---|---|---|---|---|---|")
for test in ("pp128", "pp512", "tg128"):
    for t in threads:
        a = ours.get((test, t))
        p = peer.get((test, t))
        b = p["median"] if p else None
        flag = f" *{p['foreign_cores']:.1f}" if p and p["foreign_cores"] > 0.3 and p["wall_s"] >= 1 else ""
        ratio = f"{a / b:.2f}" if a and b else "-"
        limit_cells, limit = " | |", None
        if test.startswith("tg"):
            pool, plain = bandwidth.get(("PoolRead", t)), bandwidth.get(("PlainThreadsRead", t))
            limit = pool / read if pool else None
            limit_cells = (f"{cell(pool and pool / 1e9)} / {cell(plain and plain / 1e9)} | {cell(limit)} | "
                           f"{share(a, limit)}")
        before_cells = ""
        if before:
            earlier = before.get((test, t))
            before_cells = f"{cell(earlier)} | {share(earlier, limit) if limit else ''} | "
        print(f"| {test} | {t} | {before_cells}{cell(a)} | {cell(b)}{flag} | {ratio} | {limit_cells} |")

if first_token:
    print(f"\n### {preset} {kind}: time to the first token of a rewrite (ms, medians)\n")
    print("Our prompt rendered through the chat template, prefilled, then one step; llama.cpp: prefill of as many "
          "tokens plus one generation step.\n")
    print(f"| threads | prompt tokens | {'before | ' if before else ''}this runtime | llama.cpp | ratio |")
    print(f"|---|---|{'---|' if before else ''}---|---|---|")
    for t in sorted(first_token):
        ms, tokens = first_token[t]
        p = peer_first_token.get(t, {})
        peer_ms = (tokens / p["pp"] + 1 / p["tg"]) * 1e3 if "pp" in p and "tg" in p else None
        before_cell = f"{cell(before_first_token.get(t, (None,))[0])} | " if before else ""
        print(f"| {t} | {tokens} | {before_cell}{ms:.1f} | {cell(peer_ms)} | {f'{peer_ms / ms:.2f}x' if peer_ms else '-'} |")
