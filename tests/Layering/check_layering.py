#!/usr/bin/env python3
"""Fails when a source file includes a header from a layer it must not depend on.

The product's layers depend one way: the deliverables on Runtime/, Runtime/ on Platform/. Each
part below names the parts it may include besides itself; tests/, bench/ and fuzz/ may include
anything, and no part of the product may include tools/, tests/, bench/ or fuzz/.
    check_layering.py SOURCE_DIR
"""
import pathlib
import re
import sys

FOUNDATION = {"Platform/Foundation"}
PLATFORM_FOR_RUNTIME = FOUNDATION | {"Platform/Concurrency"}  # the runtime knows no transport
PLATFORM = PLATFORM_FOR_RUNTIME | {"Platform/XPC"}
RUNTIME = {"Runtime/Compute", "Runtime/Templates", "Runtime/Tokenizers", "Runtime/LanguageModel"}

MAY_INCLUDE = {
    "Platform/Foundation": set(),
    "Platform/Concurrency": FOUNDATION,
    "Platform/XPC": FOUNDATION | {"Platform/Concurrency"},
    "Runtime/Compute": PLATFORM_FOR_RUNTIME,
    "Runtime/Templates": PLATFORM_FOR_RUNTIME,
    "Runtime/Tokenizers": PLATFORM_FOR_RUNTIME | {"Runtime/Templates"},
    "Runtime/LanguageModel": PLATFORM_FOR_RUNTIME | {"Runtime/Compute", "Runtime/Templates", "Runtime/Tokenizers"},
    "Shared": PLATFORM,
    # The Claude Code integration shares no code with the refine service.
    "ClaudeCodeCore": PLATFORM_FOR_RUNTIME,
    "KORVENClaudeHook": PLATFORM_FOR_RUNTIME | {"ClaudeCodeCore"},
    "TessivoRefineXPC": PLATFORM | RUNTIME | {"Shared"},
    "tools": PLATFORM | RUNTIME | {"Shared", "ClaudeCodeCore"},
}
ANYTHING = {"tests", "bench", "fuzz"}
PARTS = set(MAY_INCLUDE) | ANYTHING
SOURCE_SUFFIXES = {".h", ".cpp", ".inc"}
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]', re.MULTILINE)


def part_of(path: pathlib.PurePosixPath):
    """The layer a project-relative path belongs to, or None for a file outside the layers."""
    parts = path.parts
    if len(parts) >= 2 and "/".join(parts[:2]) in PARTS:
        return "/".join(parts[:2])
    if parts and parts[0] in PARTS:
        return parts[0]
    return None


def included_path(root: pathlib.Path, source: pathlib.Path, name: str):
    """The project-relative path an include names: beside the file first, then from the root."""
    beside = (source.parent / name).resolve()
    if beside.is_file() and root in beside.parents:
        return pathlib.PurePosixPath(beside.relative_to(root).as_posix())
    if (root / name).is_file():
        return pathlib.PurePosixPath(pathlib.Path(name).as_posix())
    return None  # a system or library header


def sources(root: pathlib.Path):
    """Every source file of the layers, in a stable order."""
    for top in sorted(PARTS - ANYTHING):
        folder = root / top
        if folder.is_dir():
            yield from sorted(path for path in folder.rglob("*") if path.suffix in SOURCE_SUFFIXES)


def violations(root: pathlib.Path):
    for source in sources(root):
        relative = source.relative_to(root)
        part = part_of(pathlib.PurePosixPath(relative.as_posix()))
        text = source.read_text(errors="replace")
        for match in INCLUDE.finditer(text):
            target = included_path(root, source, match.group(1))
            if target is None:
                continue
            target_part = part_of(target)
            if target_part is None or target_part == part or target_part in MAY_INCLUDE[part]:
                continue
            line = text.count("\n", 0, match.start()) + 1
            allowed = ", ".join(sorted(MAY_INCLUDE[part])) or "nothing outside itself"
            yield f"{relative}:{line}: includes {target}, but {part} may include only {allowed}"


def main():
    root = pathlib.Path(sys.argv[1]).resolve()
    found = list(violations(root))
    for message in found:
        print(message)
    if found:
        print(f"{len(found)} include(s) point the wrong way between layers")
        return 1
    print("every include points down the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
