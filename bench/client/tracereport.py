#!/usr/bin/env python3
"""Sums the allocation trace the frame probe writes (VELMORA_FRAMEPROBE_TRACE_FILE)
into call stacks, most frequent first, with the program's frames named by addr2line.

    python3 bench/client/tracereport.py TRACE [--seconds=S] [--depth=N] [--top=N]
"""
import collections
import subprocess
import sys


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    opts = dict(a[2:].split("=", 1) for a in sys.argv[1:] if a.startswith("--"))
    depth = int(opts.get("depth", 14))
    top = int(opts.get("top", 40))
    seconds = float(opts.get("seconds", 0))
    load, program = 0, None
    stacks = collections.Counter()
    total = 0
    with open(args[0]) as f:
        for line in f:
            parts = line.split()
            if parts[0] == "B":
                load, program = int(parts[1], 16), parts[2]
            elif parts[0] == "A":
                # Skip the probe's own frames (the tracer and the counting wrappers).
                frames = tuple(int(a, 16) for a in parts[2:])[3:]
                stacks[frames[:depth]] += 1
                total += 1
    addresses = sorted({a for s in stacks for a in s})
    names = {}
    if program and addresses:
        # A return address points after the call: look up the byte before it.
        query = "\n".join(hex(a - load - 1) for a in addresses)
        out_iter = iter(subprocess.run(
            ["addr2line", "-f", "-C", "-p", "-e", program], input=query, capture_output=True,
            text=True).stdout.splitlines())
        for a in addresses:
            names[a] = next(out_iter, "?")
    per = f" ({total / seconds:.1f} a second)" if seconds else ""
    print(f"{total} allocations{per} in {len(stacks)} stacks")
    for frames, n in stacks.most_common(top):
        rate = f" {n / seconds:.1f}/s" if seconds else ""
        print(f"\n{n}{rate}")
        for a in frames:
            name = names.get(a, "?")
            if name.startswith("??"):
                name = hex(a)
            print("   ", name.replace("/work/wt/alloc4/", ""))


if __name__ == "__main__":
    main()
