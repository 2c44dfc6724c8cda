#!/usr/bin/env python3
"""Runs shellcheck over the shell of each workflow's run steps.

    run_steps.py [--shellcheck PROGRAM] WORKFLOW...

GitHub runs a step's `run:` text with bash (`bash --noprofile --norc -eo pipefail`) unless the
step or the job's defaults name another shell. Each such text is written to a file of its own,
placed at the lines where it stands in the workflow, and checked as bash; what shellcheck finds is
printed as `WORKFLOW:LINE:COLUMN: ...`, the line the workflow's (the column counts from the
text's indent). An expression `${{ ... }}` is replaced by as many underscores, as GitHub puts
its value there before the shell sees it. Steps in another shell are not checked.

Exit status: 0 when shellcheck found nothing, 1 when it found something, 2 when a workflow cannot
be read. Needs PyYAML (Debian's python3-yaml).
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

import yaml

EXPRESSION = re.compile(r"\$\{\{.*?\}\}")
BASH_SHELLS = {None, "bash", "sh"}


def mapping_get(node, key):
    """The value node under key in a YAML mapping node, or None."""
    if not isinstance(node, yaml.MappingNode):
        return None
    for key_node, value_node in node.value:
        if isinstance(key_node, yaml.ScalarNode) and key_node.value == key:
            return value_node
    return None


def scalar(node):
    return node.value if isinstance(node, yaml.ScalarNode) else None


def default_shell(node):
    """defaults.run.shell of a workflow or job node, or None."""
    return scalar(mapping_get(mapping_get(mapping_get(node, "defaults"), "run"), "shell"))


def run_steps(path):
    """(job, step number, first line, text) of each bash run step in the workflow at path."""
    with open(path, encoding="utf-8") as f:
        root = yaml.compose(f)
    found = []
    jobs = mapping_get(root, "jobs")
    if not isinstance(jobs, yaml.MappingNode):
        return found
    workflow_shell = default_shell(root)
    for job_key, job in jobs.value:
        job_shell = default_shell(job) or workflow_shell
        steps = mapping_get(job, "steps")
        if not isinstance(steps, yaml.SequenceNode):
            continue
        for number, step in enumerate(steps.value, start=1):
            run = mapping_get(step, "run")
            if not isinstance(run, yaml.ScalarNode):
                continue
            shell = scalar(mapping_get(step, "shell")) or job_shell
            if shell not in BASH_SHELLS:
                continue
            # A block scalar's text starts on the line after its indicator; any other on its own.
            first = run.start_mark.line + (2 if run.style in ("|", ">") else 1)
            found.append((job_key.value, number, first, run.value))
    return found


def main(argv):
    parser = argparse.ArgumentParser(description="shellcheck over workflows' run steps")
    parser.add_argument("--shellcheck", default="shellcheck")
    parser.add_argument("workflows", nargs="+")
    args = parser.parse_args(argv)

    status = 0
    with tempfile.TemporaryDirectory(prefix="run-steps.") as work:
        for workflow in args.workflows:
            try:
                steps = run_steps(workflow)
            except (OSError, yaml.YAMLError) as error:
                print(f"{workflow}: cannot be read: {error}", file=sys.stderr)
                return 2
            for job, number, first, text in steps:
                script = os.path.join(work, f"{job}-{number}.sh")
                body = EXPRESSION.sub(lambda m: "_" * len(m.group(0)), text)
                # Line 1 names the shell; the text starts on the line it has in the workflow.
                with open(script, "w", encoding="utf-8") as f:
                    f.write("# shellcheck shell=bash\n" + "\n" * (first - 2) + body)
                result = subprocess.run([args.shellcheck, "--format=gcc", script],
                                        capture_output=True, text=True, check=False)
                if result.returncode not in (0, 1):
                    print(result.stderr, end="", file=sys.stderr)
                    return 2
                for line in result.stdout.splitlines():
                    if line.startswith(script + ":"):
                        line = workflow + line[len(script):]
                    print(f"{line} (job {job}, step {number})")
                    status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
