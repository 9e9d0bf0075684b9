#!/usr/bin/env python3
"""Makes the toolkit's system sounds as AIFF files (16-bit mono, 44.1 kHz).

"Tock" is a short wooden knock: a 40 ms decaying 1.2 kHz tone with a brief noise burst at the
start. Pure Python, so it runs wherever the build runs:  python3 resources/sounds/generate.py
"""
import math
import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
RATE = 44100


def extended80(value):
    """An IEEE 754 80-bit extended float, as AIFF stores its sample rate."""
    if value == 0:
        return b"\0" * 10
    exponent = int(math.floor(math.log2(value)))
    mantissa = int(value / (2 ** exponent) * (1 << 63))
    return struct.pack(">HQ", exponent + 16383, mantissa)


def aiff(path, samples):
    frames = b"".join(struct.pack(">h", max(-32768, min(32767, int(s * 32767)))) for s in samples)
    comm = struct.pack(">hIh", 1, len(samples), 16) + extended80(RATE)
    ssnd = struct.pack(">II", 0, 0) + frames
    body = b"AIFF"
    body += b"COMM" + struct.pack(">I", len(comm)) + comm
    body += b"SSND" + struct.pack(">I", len(ssnd)) + ssnd
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(b"FORM" + struct.pack(">I", len(body)) + body)
    os.replace(tmp, path)


def tock():
    rng = random.Random(7)
    out = []
    n = int(RATE * 0.040)
    for i in range(n):
        t = i / RATE
        env = math.exp(-t * 140.0)
        tone = math.sin(2 * math.pi * 1200.0 * t) * 0.7 + math.sin(2 * math.pi * 2400.0 * t) * 0.15
        click = (rng.random() * 2 - 1) * math.exp(-t * 2000.0) * 0.3
        out.append((tone + click) * env * 0.8)
    return out


if __name__ == "__main__":
    aiff(os.path.join(HERE, "Tock.aiff"), tock())
