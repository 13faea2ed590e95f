#!/usr/bin/env python3
"""Runs GoogleTest programs with KORVEN_TEST_SHARED_DIR at a folder that does not exist and checks
that each one ends without a crash, that some of its tests fail, and that every failure message
names the missing folder.

usage: check_missing_fixtures.py PROGRAM...
"""
import json
import os
import subprocess
import sys
import tempfile


def failures(report):
    """(test name, message) for every failure in a GoogleTest JSON report."""
    for suite in report.get("testsuites", []):
        for test in suite.get("testsuite", []):
            for failure in test.get("failures", []):
                yield f"{suite['name']}.{test['name']}", failure.get("failure", "")


def check(program, missing, scratch):
    report_path = os.path.join(scratch, os.path.basename(program) + ".json")
    environment = dict(os.environ, KORVEN_TEST_SHARED_DIR=missing)
    try:
        run = subprocess.run([program, f"--gtest_output=json:{report_path}"], env=environment,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=240)
    except subprocess.TimeoutExpired:
        return [f"{program}: still running after 240 s"]
    output = run.stdout.decode(errors="replace")
    if run.returncode not in (0, 1):
        return [f"{program}: ended with status {run.returncode} (a crash?); last output:\n{output[-3000:]}"]
    try:
        with open(report_path) as stream:
            report = json.load(stream)
    except (OSError, ValueError) as error:
        return [f"{program}: no test report ({error}); last output:\n{output[-3000:]}"]
    found = list(failures(report))
    if not found:
        return [f"{program}: no test failed without the fixtures"]
    return [f"{program}: {name} fails without naming {missing}:\n{message}"
            for name, message in found if missing not in message]


def main():
    with tempfile.TemporaryDirectory() as scratch:
        missing = os.path.join(scratch, "no-shared-folder")
        problems = [problem for program in sys.argv[1:] for problem in check(program, missing, scratch)]
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
