#!/usr/bin/env python3
"""check-layers.py [ROOT]: every #include "FOLDER/..." of a source folder names its own folder or
one below it in LAYERS. Prints each include that goes up or sideways and exits 1 when there is one.
Tests, benchmarks, fuzz targets and examples sit above everything and are not checked."""
import os
import re
import sys

# Bottom to top. A folder may include the folders listed before it; folders on one line are
# independent of each other (neither includes the other).
LAYERS = [
    ["platform"],
    ["protocol"],
    ["waveform_contract"],  # waveform/gen_signal_wave.h and waveform/library_records.hpp
    ["bus"],
    ["calfile"],
    ["device"],
    ["signal"],
    ["calibration"],
    ["firmware"],
    ["modulation"],
    ["api"],
    ["updater", "sim", "waveform"],
]
# Headers of waveform/ that form the contract between libzr_api.so and libgenSignalWave.so.
WAVEFORM_CONTRACT = {"waveform/gen_signal_wave.h", "waveform/library_records.hpp"}
SOURCE_SUFFIXES = (".c", ".cpp", ".h", ".hpp")
INCLUDE = re.compile(r'\s*#\s*include\s*"([^"]+)"')


def rank_of(name):
    for rank, layer in enumerate(LAYERS):
        if name in layer:
            return rank
    return None


def layer_of_path(path):
    if path in WAVEFORM_CONTRACT:
        return "waveform_contract"
    return path.split("/", 1)[0]


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    faults = []
    for layer in LAYERS:
        for folder in layer:
            top = os.path.join(root, "waveform" if folder == "waveform_contract" else folder)
            for directory, _, files in os.walk(top):
                for name in sorted(files):
                    if not name.endswith(SOURCE_SUFFIXES):
                        continue
                    path = os.path.join(directory, name)
                    relative = os.path.relpath(path, root)
                    own = layer_of_path(relative)
                    if (folder == "waveform_contract") != (own == "waveform_contract"):
                        continue
                    with open(path, errors="replace") as source:
                        for number, line in enumerate(source, 1):
                            match = INCLUDE.match(line)
                            if not match or "/" not in match.group(1):
                                continue
                            target = layer_of_path(match.group(1))
                            target_rank = rank_of(target)
                            if target_rank is None or target == own:
                                continue
                            if target_rank >= rank_of(own):
                                faults.append(f"{relative}:{number}: {own}/ includes "
                                              f"{match.group(1)}, which is not below it")
    for fault in faults:
        print(fault)
    print(f"{len(faults)} include(s) against the layer order")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
