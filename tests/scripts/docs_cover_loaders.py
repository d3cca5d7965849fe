#!/usr/bin/env python3
"""Fails when a name a loader accepts is missing from the docs that describe it: every scenario op
(a heading of docs/scenarios.md) and step key, every key a product profile reader knows
(docs/profiles.md), and every environment variable read by name (docs/environment.md). A name
counts as documented when it appears inside a backtick span. It also fails when a test entry sets a
variable that no code of the tree reads from the environment: a mistyped one, which leaves the run
on a default; and when a name under ORVEX_LIBRARY_PATH_, wherever the code, the entries or
docs/environment.md give it, maps no library the code loads. Usage: docs_cover_loaders.py ROOT ENTRY_VARIABLES, the second the build's
orvex-entry-variables.txt (the names the entries set, one a line)."""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1])
entry_variables = pathlib.Path(sys.argv[2])


def text(relative):
    return (root / relative).read_text(encoding="utf-8")


def documented(doc):
    names = set()
    for span in re.findall(r"`([^`\n]+)`", text(doc)):
        names.update(re.findall(r"[A-Za-z_#][A-Za-z0-9_]*", span))
    return names


def headings(doc):
    names = set()
    for line in text(doc).splitlines():
        if line.startswith("### "):
            names.update(re.findall(r"[A-Za-z]+", line[4:]))
    return names


def quoted(body):
    return re.findall(r'"([A-Za-z_][A-Za-z0-9_]*)"', body)


missing = []


def expect(names, known, doc, what):
    for name in sorted(set(names)):
        if name not in known:
            missing.append(f"{doc}: the {what} '{name}' is not documented")


# The scenario loader: its ops, each op's keys, and the file's top-level keys.
scenario = text("host/Scenario.cpp")
rules = scenario[scenario.index("const std::vector<OpRule>& OpRules()"):]
rules = rules[:rules.index("return kRules;")]
ops = re.findall(r'\{"([A-Za-z]+)",\s*(?:\{\{|SignalExpectationKeys\(\))', rules)
if len(ops) < 20:
    sys.exit(f"found only {len(ops)} ops in host/Scenario.cpp: the pattern no longer fits")
expect(ops, headings("docs/scenarios.md"), "docs/scenarios.md", "op")
keys = re.findall(r'\{"([A-Za-z]+)", KeyKind::', scenario)
top = re.search(r"topLevelKeys = \{([^}]*)\}", scenario).group(1)
expect(keys + quoted(top), documented("docs/scenarios.md"), "docs/scenarios.md", "scenario key")

# The product profile readers: the sections and the keys of each section's tree.
profile_keys = []
sections = text("platform/tellix/Profile.cpp")
sections = sections[sections.index("const KeyTree& ProfileSections()"):]
profile_keys += quoted(sections[:sections.index("return t;")])
for source in ["platform/corvail/HostProfile.cpp", "platform/services/ServicesProfile.cpp",
               "platform/harvold/Harvold.cpp"]:
    body = text(source)
    profile_keys += re.findall(r'\.Key\("([A-Za-z]+)"', body)
    profile_keys += re.findall(r'\{"([A-Za-z]+)", KeyTree::k', body)
    for listed in re.findall(r"for \(const char\* key : \{([^}]*)\}\)", body):
        profile_keys += quoted(listed)
if len(set(profile_keys)) < 80:
    sys.exit(f"found only {len(set(profile_keys))} profile keys: the patterns no longer fit")
expect(profile_keys, documented("docs/profiles.md"), "docs/profiles.md", "profile key")

# Environment variables read by name, directly or through a named constant or a helper of the
# tests' (an "ORVEX_" text in the code is a variable's name).
variables = []
for folder in ["src", "platform", "host", "tests", "bench"]:
    for path in sorted((root / folder).rglob("*")):
        if path.suffix not in {".cpp", ".h", ".c"}:
            continue
        body = path.read_text(encoding="utf-8", errors="replace")
        variables += re.findall(r'getenv\("([A-Za-z_][A-Za-z0-9_]*)"\)', body)
        variables += re.findall(r'"(ORVEX_[A-Z0-9_]*[A-Z0-9])(?:=[^"]*)?"', body)
        for constant in re.findall(r"getenv\((k[A-Za-z0-9_]*)\)", body):
            value = re.search(constant + r'\s*=\s*"([A-Za-z_][A-Za-z0-9_]*)"', body)
            if value:
                variables.append(value.group(1))
help_text = text("host/HostOptions.cpp")
variables += re.findall(r'"  ((?:ORVEX_|AudioRouting)[A-Za-z_]*?)(?:<NAME>)?\s', help_text)
# A name documented as a prefix (ORVEX_LIBRARY_PATH_<NAME>) covers every name it begins.
environment_names = documented("docs/environment.md")
prefixes = [name for name in environment_names if name.startswith("ORVEX_") and name.endswith("_")]

# The libraries the code opens at run time, each by its path ("/usr/lib/libGorvane.so"), and the
# variable that maps each: the prefix, then the file name without its extension, upper-cased, other
# characters as '_' (MapRunTimeLibraryPath).
library_prefix = "ORVEX_LIBRARY_PATH_"
libraries = set()
for folder in ["src", "platform", "host", "tests"]:
    for path in sorted((root / folder).rglob("*")):
        if path.suffix in {".cpp", ".h"}:
            body = path.read_text(encoding="utf-8", errors="replace")
            for name in re.findall(r'"/(?:[^"\s]*/)?(lib[^"/.\s]+)\.so[^"/\s]*"', body):
                libraries.add(library_prefix + re.sub(r"[^A-Za-z0-9]", "_", name).upper())
if len(libraries) < 4:
    sys.exit(f"found only {len(libraries)} libraries the code loads: the pattern no longer fits")
expect([name for name in variables if not any(name.startswith(prefix) for prefix in prefixes)],
       environment_names, "docs/environment.md", "environment variable")

# Every variable that a test entry sets (ENV NAME=value, env -u NAME) is one that some code reads
# from the environment: the programs (as found above), or a script or CMake script of the tree
# ($NAME, ${NAME}, $ENV{NAME}, os.environ), not a name the code merely holds (a macro, a comment);
# or it is another program's that docs/environment.md names (a sanitizer's options); or a
# documented prefix begins it.
read = set(variables)
for folder in ["scripts", "tests", "cmake"]:
    for path in sorted((root / folder).rglob("*")):
        if path.is_file() and path.name != "CMakeLists.txt" and path.suffix in {"", ".sh", ".py", ".cmake"}:
            body = path.read_text(encoding="utf-8", errors="replace")
            read.update(re.findall(r"\$\{?([A-Za-z_][A-Za-z0-9_]*)", body))
            read.update(re.findall(r"\$ENV\{([A-Za-z_][A-Za-z0-9_]*)\}", body))
            read.update(re.findall(r"environ(?:\.get\(|\[)[\"']([A-Za-z_][A-Za-z0-9_]*)[\"']", body))
set_by_entries = [line for line in entry_variables.read_text(encoding="utf-8").split() if line]
if len(set_by_entries) < 30:
    sys.exit(f"found only {len(set_by_entries)} variables the entries set: the patterns no longer fit")
for name in set_by_entries:
    another = not name.startswith("ORVEX_") and name in environment_names
    if name not in read and not another and not any(name.startswith(prefix) for prefix in prefixes):
        missing.append(f"tests: an entry sets '{name}', which no code of the tree reads")

for name in sorted(set(variables) | set(set_by_entries) | environment_names):
    if name.startswith(library_prefix) and name != library_prefix and name not in libraries:
        missing.append(f"'{name}' maps no library the code loads ({', '.join(sorted(libraries))})")

for line in missing:
    print(line)
sys.exit(1 if missing else 0)
