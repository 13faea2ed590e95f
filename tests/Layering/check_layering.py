#!/usr/bin/env python3
"""Fails when a source file includes a header from a layer it must not depend on, or from the
inside of another library.

The product's layers depend one way: the deliverables on Runtime/, Runtime/ on Platform/. Each
part below names the parts it may include besides itself; tests/, bench/ and fuzz/ may include
anything, and no part of the product may include tools/, tests/, bench/ or fuzz/.

A library's inside is included only by the library itself and by tests/: a header under a Detail/
folder, or one that opens with "// Internal to <part>:" (the stage folders of Runtime/Tokenizers).
    check_layering.py SOURCE_DIR
"""
import pathlib
import re
import sys

FOUNDATION = {"Platform/Foundation"}
PLATFORM_FOR_RUNTIME = FOUNDATION | {"Platform/Concurrency"}  # the runtime knows no transport
PLATFORM = PLATFORM_FOR_RUNTIME | {"Platform/XPC"}
MODEL = {"Runtime/LanguageModel/Model"}
GENERATION = {"Runtime/LanguageModel/Generation"}
TOKENS = {"Runtime/Tokens"}  # the token-id type that tokenizers and the language model share
RUNTIME = {"Runtime/Compute", "Runtime/Templates", "Runtime/Tokenizers"} | TOKENS | MODEL | GENERATION

MAY_INCLUDE = {
    "Platform/Foundation": set(),
    "Platform/Concurrency": FOUNDATION,
    "Platform/XPC": FOUNDATION | {"Platform/Concurrency"},
    "Runtime/Compute": PLATFORM_FOR_RUNTIME,
    "Runtime/Templates": PLATFORM_FOR_RUNTIME,
    "Runtime/Tokens": set(),
    "Runtime/Tokenizers": PLATFORM_FOR_RUNTIME | {"Runtime/Templates"} | TOKENS,
    # The model knows no tokens as text, prompts or sampling; generation sees a tokenizer only
    # through its own Tokenizer interface, which the deliverable adapts to Runtime/Tokenizers.
    "Runtime/LanguageModel/Model": PLATFORM_FOR_RUNTIME | {"Runtime/Compute"} | TOKENS,
    "Runtime/LanguageModel/Generation": PLATFORM_FOR_RUNTIME | {"Runtime/Compute"} | TOKENS | MODEL,
    "Shared": PLATFORM,
    # The Claude Code integration shares no code with the refine service.
    "ClaudeCodeCore": PLATFORM_FOR_RUNTIME,
    "KORVENClaudeHook": PLATFORM_FOR_RUNTIME | {"ClaudeCodeCore"},
    "TessivoRefineXPC": PLATFORM | RUNTIME | {"Shared"},
    "tools": PLATFORM | RUNTIME | {"Shared", "ClaudeCodeCore"},
}
ANYTHING = {"tests", "bench", "fuzz"}
SEES_INSIDES = "tests"
PARTS = set(MAY_INCLUDE) | ANYTHING
SOURCE_SUFFIXES = {".h", ".cpp", ".inc"}
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]', re.MULTILINE)
INTERNAL_MARK = re.compile(r"// Internal to ([\w/]+):")


def part_of(path: pathlib.PurePosixPath):
    """The layer a project-relative path belongs to (the longest part naming a folder of it), or
    None for a file outside the layers."""
    for length in range(len(path.parts) - 1, 0, -1):
        folder = "/".join(path.parts[:length])
        if folder in PARTS:
            return folder
    return None


def inside_of(root: pathlib.Path, header: pathlib.PurePosixPath):
    """The part whose inside `header` is, or None for a header any part that may include its layer
    may include."""
    if "Detail" in header.parts[:-1]:
        return part_of(header)
    with open(root / header, errors="replace") as text:
        mark = INTERNAL_MARK.match(text.readline())
    return mark.group(1) if mark else None


def included_path(root: pathlib.Path, source: pathlib.Path, name: str):
    """The project-relative path an include names: beside the file first, then from the root."""
    beside = (source.parent / name).resolve()
    if beside.is_file() and root in beside.parents:
        return pathlib.PurePosixPath(beside.relative_to(root).as_posix())
    if (root / name).is_file():
        return pathlib.PurePosixPath(pathlib.Path(name).as_posix())
    return None  # a system or library header


def sources(root: pathlib.Path):
    """Every source file of the layers and of bench/ and fuzz/, in a stable order."""
    for top in sorted(PARTS - {SEES_INSIDES}):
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
            line = text.count("\n", 0, match.start()) + 1
            owner = inside_of(root, target)
            if owner is not None and owner != part:
                yield f"{relative}:{line}: includes {target}, which is internal to {owner} (and its tests)"
                continue
            if target_part is None or target_part == part or part in ANYTHING or target_part in MAY_INCLUDE[part]:
                continue
            allowed = ", ".join(sorted(MAY_INCLUDE[part])) or "nothing outside itself"
            yield f"{relative}:{line}: includes {target}, but {part} may include only {allowed}"


def main():
    root = pathlib.Path(sys.argv[1]).resolve()
    found = list(violations(root))
    for message in found:
        print(message)
    if found:
        print(f"{len(found)} include(s) point the wrong way between layers or into a library's inside")
        return 1
    print("every include points down the layers, and none into another library's inside")
    return 0


if __name__ == "__main__":
    sys.exit(main())
