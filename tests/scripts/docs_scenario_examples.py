#!/usr/bin/env python3
"""Runs every JSON example of docs/scenarios.md through orvex-host, as a reader would copy it, and
fails when one does not run to the end (exit status 0, and a last line that is the verdict of a
run that held, counting every step and every expectation of the example). A block is a whole scenario, a top-level key of one (run with no steps), or steps,
run in order on the stepped clock. It runs on the product the text of its section names before it
(the last `products/<name>.json`), else on the generic product. Usage: docs_scenario_examples.py ROOT HOST"""
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile

root = pathlib.Path(sys.argv[1])
host = sys.argv[2]


def blocks(text):
    """(heading, the section's text before the block, the block) for each ```json block."""
    heading, prose, found = "", "", []
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("## ") or line.startswith("### "):
            heading, prose = line, ""
        elif line.startswith("```json"):
            end = lines.index("```", i + 1)
            found.append((heading, prose, "\n".join(lines[i + 1:end]).strip()))
            i = end
        else:
            prose += line + "\n"
        i += 1
    return found


def scenario_of(block):
    if block.startswith('"'):
        return json.loads("{" + block + ', "steps": []}')
    decoder = json.JSONDecoder()
    values, at = [], 0
    while at < len(block):
        value, at = decoder.raw_decode(block, at)
        values.append(value)
        while at < len(block) and block[at].isspace():
            at += 1
    if len(values) == 1 and "steps" in values[0]:
        return values[0]
    return {"clock": "stepped", "steps": values}


def expectations_of(step):
    """What the host's verdict counts of a step: each expect* step is an expectation, and so is each
    "expect", "status" and "portTypes" of a set or a get."""
    if str(step.get("op", "")).startswith("expect"):
        return 1
    if step.get("op") in ("set", "get"):
        return sum(key in step for key in ("expect", "status", "portTypes"))
    return 0


def counted(number, what):
    return f"{number} {what}{'' if number == 1 else 's'}"


failures = []
found = blocks((root / "docs/scenarios.md").read_text(encoding="utf-8"))
if len(found) < 20:
    sys.exit(f"found only {len(found)} examples in docs/scenarios.md: the pattern no longer fits")
with tempfile.TemporaryDirectory() as folder:
    for number, (heading, prose, block) in enumerate(found, 1):
        products = re.findall(r"products/([A-Za-z0-9_-]+)\.json", prose)
        product = products[-1] if products else "generic"
        path = pathlib.Path(folder) / f"example{number}.json"
        scenario = scenario_of(block)
        path.write_text(json.dumps(scenario), encoding="utf-8")
        # A host that exits 0 without playing every step of the example has not run it.
        steps = len(scenario["steps"])
        expectations = sum(expectations_of(step) for step in scenario["steps"])
        held = re.compile(rf"(^|\n)verdict: {steps} steps? run, {expectations} expectations? held\n\Z")
        environment = {k: v for k, v in os.environ.items() if not k.startswith("ORVEX_")}
        environment["ORVEX_LOG_STDERR"] = "0"
        run = subprocess.run([host, "--product", str(root / "products" / f"{product}.json"), "--scenario", str(path)],
                             capture_output=True, text=True, env=environment, timeout=120)
        example = f"example {number} ({heading.lstrip('#').strip() or 'the first'}) on {product}"
        if run.returncode != 0:
            said = run.stderr.strip().splitlines()[-1:] or [""]
            failures.append(f"{example}: exit status {run.returncode}: {said[0]}")
        elif not held.search(run.stdout):
            failures.append(f"{example}: exit status 0 without a verdict of a run that held, counting its "
                            f"{counted(steps, 'step')} and {counted(expectations, 'expectation')}")

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
