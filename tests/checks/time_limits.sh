#!/usr/bin/env bash
# Every test and check of the build has a time limit of its own, so that a hang fails by name
# rather than holding the whole test command until CI's limit: the tests as CTest lists them (the
# GoogleTest cases discovered from each test program included), each with a TIMEOUT property.
set -euo pipefail
program="$1"
scratch="$2"
build="$(cd "$(dirname "$program")/.." && pwd)"
rm -rf "$scratch"
mkdir -p "$scratch"
ctest --test-dir "$build" --show-only=json-v1 >"$scratch/tests.json"
python3 - "$scratch/tests.json" <<'PY'
import json, sys
tests = json.load(open(sys.argv[1]))["tests"]
unbounded = []
for test in tests:
    limits = [p["value"] for p in test.get("properties", []) if p["name"] == "TIMEOUT"]
    if not limits or float(limits[0]) <= 0:
        unbounded.append(test["name"])
if len(tests) < 2:
    sys.exit(f"time_limits check: CTest listed {len(tests)} test(s), not the build's")
if unbounded:
    sys.exit(f"time_limits check: {len(unbounded)} of {len(tests)} tests have no time limit: " + ", ".join(unbounded[:20]))
print(f"time_limits check passed: {len(tests)} tests, each with a time limit")
PY
