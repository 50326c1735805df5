#!/usr/bin/env python3
"""Compares two folders of raw renders (ORVAN_DUMP_RENDERS) sample by sample.

    python3 scripts/compare_renders.py BEFORE AFTER

Prints, per render, the largest absolute difference and where it falls, and the
count of differing samples; exits 1 if any render differs at all or is missing."""
import array
import os
import sys


def load(path):
    a = array.array('f')
    with open(path, 'rb') as f:
        a.frombytes(f.read())
    return a


def main(before, after):
    names = sorted(set(os.listdir(before)) | set(os.listdir(after)))
    differs = False
    for name in names:
        pa, pb = os.path.join(before, name), os.path.join(after, name)
        if not (os.path.exists(pa) and os.path.exists(pb)):
            print(f"{name}: only in {'after' if os.path.exists(pb) else 'before'}")
            differs = True
            continue
        a, b = load(pa), load(pb)
        if len(a) != len(b):
            print(f"{name}: length {len(a)} vs {len(b)}")
            differs = True
            continue
        worst, where, count, peak = 0.0, -1, 0, 0.0
        for i, (x, y) in enumerate(zip(a, b)):
            peak = max(peak, abs(x))
            d = abs(x - y)
            if d > 0:
                count += 1
                if d > worst:
                    worst, where = d, i
        if count:
            differs = True
            print(f"{name}: {count} samples differ, largest {worst:.3g} at frame {where // 2} "
                  f"(peak {peak:.3g}, relative {worst / peak if peak else float('inf'):.3g})")
    print("identical" if not differs else "renders differ")
    return 1 if differs else 0


if __name__ == '__main__':
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
