#!/usr/bin/env python3
"""scripts/check-doc-links against small pages made here: each broken link is named with its line,
and what resolves (a heading with punctuation and code, a repeated heading, a file, a URL, a link
inside code) is not."""
import pathlib
import subprocess
import sys
import tempfile

CHECKER = pathlib.Path(__file__).resolve().parent.parent.parent / "scripts" / "check-doc-links"

PAGE = """# Title

## zelk-radar: the module from the command line
## Windows (zelk-radar.exe)
## Repeated
## Repeated
## `Captions` and the window's “English”

[ok 1](#zelk-radar-the-module-from-the-command-line) [ok 2](#windows-zelk-radarexe)
[ok 3](#repeated-1) [ok 4](#captions-and-the-windows-english) [ok 5](other.md#a-heading)
[ok 6](https://example.org/x#y) ![ok 7](other.md) `[not a link](missing.md)`
[bad 1](#no-such-heading)
[bad 2](missing.md)
[bad 3](other.md#missing)

    [in an indented code block](missing.md)

```
[in a fence](missing.md)
```
"""

with tempfile.TemporaryDirectory() as folder:
    root = pathlib.Path(folder)
    (root / "page.md").write_text(PAGE, encoding="utf-8")
    (root / "other.md").write_text("# A heading\n", encoding="utf-8")
    run = subprocess.run([sys.executable, str(CHECKER), str(root / "page.md")], capture_output=True, text=True)
    lines = run.stdout.splitlines()
    expected = [
        "page.md:12: #no-such-heading (no heading #no-such-heading in",
        "page.md:13: missing.md (no such file)",
        "page.md:14: other.md#missing (no heading #missing in",
    ]
    problems = []
    if run.returncode != 1:
        problems.append(f"exit status {run.returncode}, expected 1")
    broken = [line for line in lines if ".md:" in line]
    if len(broken) != len(expected) or any(e not in b for e, b in zip(expected, broken)):
        problems.append("broken links reported:\n  " + "\n  ".join(broken))
    if problems:
        print("\n".join(problems))
        print(run.stdout, run.stderr)
        sys.exit(1)
    print("check-doc-links names each broken link and nothing else")
