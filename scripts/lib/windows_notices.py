#!/usr/bin/env python3
"""The third-party notices of the Windows zip, from packaging/windows/third-party.toml.

    windows_notices.py compose ROOT OUT            writes THIRD-PARTY-NOTICES.txt (LF line ends)
    windows_notices.py check ROOT BUILD ZIP        checks the zip made from BUILD (a MinGW-w64 build
                                                   folder): whatever each program in it was made of,
                                                   as the linker's map (<program>.map beside it) and
                                                   the compiler's dependency lists (ninja -t deps)
                                                   tell, has its notice in the zip

check prints one line per problem and ends with status 1 when there is any.
"""
import re
import subprocess
import sys
import tomllib
import zipfile
from pathlib import Path

NOTICES = "THIRD-PARTY-NOTICES.txt"


def load(root):
    manifest = tomllib.loads((Path(root) / "packaging/windows/third-party.toml").read_text(encoding="utf-8"))

    def patterns(table, key):
        return [re.compile(p.replace("{root}", re.escape(str(Path(root).resolve())))) for p in table.get(key, [])]

    for table in [manifest["own"], manifest["system"], *manifest["component"]]:
        for key in ("inputs", "headers", "files", "programs"):
            table[key] = patterns(table, key)
    return manifest


def section_head(number, component):
    return f"{number}. {component['name']} ({component['licence']})"


def has_notice(notices, component, text):
    """Whether the notices hold the component's section: its head (whatever its number) and its text."""
    head = re.compile(r"^\d+\. " + re.escape(f"{component['name']} ({component['licence']})") + "$", re.M)
    return head.search(notices) is not None and text in notices


def compose(root):
    manifest = load(root)
    components = manifest["component"]
    lines = [
        "Third-party notices",
        "===================",
        "",
        "zelk-radar.exe is this project's own code, statically linked with the components below.",
        "Each one's copyright notice and licence follow, as its licence asks of a copy in binary form.",
        "",
    ]
    lines += [f"  {section_head(i, c)}" for i, c in enumerate(components, 1)]
    for i, component in enumerate(components, 1):
        text = (Path(root) / component["text"]).read_text(encoding="utf-8").rstrip("\n")
        lines += ["", "", "-" * 78, section_head(i, component), f"In zelk-radar.exe: {component['use']}.", "-" * 78,
                  "", text]
    return "\n".join(lines) + "\n"


def map_inputs(map_path):
    """The object files and archive members the linker took, as its map names them."""
    inputs = []
    members = False
    for line in Path(map_path).read_text(encoding="utf-8", errors="replace").splitlines():
        if line.startswith("Archive member included"):
            members = True
        elif line.startswith("Discarded input sections") or line.startswith("Memory Configuration"):
            members = False
        elif members and line and not line[0].isspace():
            inputs.append(line.split()[0])
        elif line.startswith("LOAD ") and not line.endswith(".a") and line != "LOAD dll stuff":
            inputs.append(line[5:].strip())
    return inputs


def compiled_headers(build, inputs):
    """The headers of every object of this build that the link took."""
    text = subprocess.run(["ninja", "-C", str(build), "-t", "deps"], check=True, capture_output=True,
                          text=True).stdout
    deps = {}
    current = None
    for line in text.splitlines():
        if line and not line[0].isspace():
            current = line.split(":")[0]
            deps[current] = []
        elif line.strip() and current is not None:
            deps[current].append(line.strip())
    wanted = set()
    for item in inputs:
        match = re.match(r"^([^/(][^(]*?)/?lib([A-Za-z0-9_]+)\.a\((.+)\)$", item)
        if match:  # a member of one of this build's archives: <dir>/CMakeFiles/<target>.dir/.../<member>
            folder, target, member = match.groups()
            prefix = (folder + "/" if folder else "") + f"CMakeFiles/{target}.dir/"
            wanted.update(o for o in deps if o.startswith(prefix) and o.endswith("/" + member))
        elif item in deps:
            wanted.add(item)
    headers = set()
    for obj in wanted:
        headers.update(deps[obj][1:])  # the first is the object's own source
    return sorted(headers)


def check(root, build, zip_path):
    manifest = load(root)
    components = manifest["component"]
    problems = []
    needed = {}  # component index -> why

    def place(kind, item, where):
        hits = [i for i, c in enumerate(components) if any(r.search(item) for r in c[kind])]
        for i in hits:
            needed.setdefault(i, item)
        if hits or any(r.search(item) for r in manifest["own"][kind] + manifest["system"].get(kind, [])):
            return
        problems.append(f"{item}: in {where} and named by no component of packaging/windows/third-party.toml")

    with zipfile.ZipFile(zip_path) as archive:
        names = archive.namelist()
        notices = archive.read(NOTICES).decode("utf-8").replace("\r\n", "\n") if NOTICES in names else None
    if notices is None:
        problems.append(f"{zip_path}: no {NOTICES}")
    for name in names:
        if any(r.search(name) for r in manifest["own"]["programs"]):
            map_path = Path(build) / "bin" / (name + ".map")
            if not map_path.is_file():
                problems.append(f"{name}: no linker map {map_path}")
                continue
            inputs = map_inputs(map_path)
            for item in inputs:
                place("inputs", item, name)
            for header in compiled_headers(build, inputs):
                place("headers", header, name + " (compiled in)")
        else:
            place("files", name, "the zip")
    for i in sorted(needed):
        component = components[i]
        text = (Path(root) / component["text"]).read_text(encoding="utf-8").rstrip("\n")
        if notices is not None and not has_notice(notices, component, text):
            problems.append(f"{component['name']}: no notice in {NOTICES}, though the zip holds it ({needed[i]})")
    for problem in problems:
        print(f"notices: {problem}", file=sys.stderr)
    if not problems:
        print(f"notices: {len(needed)} components in {Path(zip_path).name}, each with its notice: "
              + "; ".join(components[i]["name"] for i in sorted(needed)))
    return 1 if problems else 0


def main(argv):
    if len(argv) == 4 and argv[1] == "compose":
        Path(argv[3]).write_text(compose(argv[2]), encoding="utf-8")
        return 0
    if len(argv) == 5 and argv[1] == "check":
        return check(argv[2], argv[3], argv[4])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
