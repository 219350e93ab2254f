"""The patches written inside the C++ tests agree with docs/patch.schema.json.

    test_patches_schema.py SOURCE_DIR MODHOST PLUGIN_DIR

Finds every raw string literal of the tests' C++ sources that holds a
patch (a "modules" key), pieces joined with `+` included, and checks it
against the schema. A patch the schema refuses must be one modhost
refuses too: modhost is run on it (render for no time, in a scratch
folder), and a patch it renders is a disagreement. A patch the schema
follows may still be refused by modhost for what no schema can see (an
unknown deliverable or pin, a missing file), so those are not run.

Pieces joined with something other than a string or a number written
into the text (a value made by a helper in its place) are not whole
patches and are left out; their count is printed. Finding no patch at
all is a failure, so that the check cannot pass by reading nothing.
"""
import glob
import json
import os
import re
import subprocess
import sys
import tempfile

import jsonschema

# R"delim( ... )delim" with an optional delimiter.
RAW = re.compile(r'R"([^()\\\s"]{0,16})\((.*?)\)\1"', re.S)
# A plain string literal (no raw prefix).
PLAIN = re.compile(r'^"((?:[^"\\\n]|\\.)*)"$')
ESCAPES = {"n": "\n", "t": "\t", '"': '"', "\\": "\\", "'": "'"}


def unescape(body):
    return re.sub(r"\\(.)", lambda m: ESCAPES.get(m.group(1), m.group(1)), body)


def outside_quotes(text, start=0):
    """Yields (index, character, bracket depth) for each character of `text`
    from `start` that stands outside a quoted string; the depth is the one
    before the character."""
    depth, quote, k = 0, False, start
    while k < len(text):
        c = text[k]
        if quote:
            if c == "\\":
                k += 1
            elif c == '"':
                quote = False
        elif c == '"':
            quote = True
        else:
            yield k, c, depth
            if c in "([{":
                depth += 1
            elif c in ")]}":
                depth -= 1
        k += 1


def split_plus(expr):
    """Splits an expression at the `+` signs outside brackets and quotes."""
    parts, start = [], 0
    for k, c, depth in outside_quotes(expr):
        if c == "+" and depth == 0:
            parts.append(expr[start:k].strip())
            start = k + 1
    parts.append(expr[start:].strip())
    return parts


def in_string(text):
    """True when `text` ends inside a JSON string."""
    return len(re.findall(r'(?<!\\)"', text)) % 2 == 1


def filled(text, operand):
    """What an operand between two pieces stands for in the patch, or None."""
    plain = PLAIN.match(operand)
    if plain:
        return unescape(plain.group(1))
    if in_string(text):
        return "x"  # a file name or path made at run time
    if "to_string" in operand:
        return "1"
    return None


def expression_after(source, at):
    """The rest of the expression `+ ...` that follows a piece, up to the
    `;`, `,` or closing bracket that ends it, or None."""
    rest = re.match(r"\s*\+", source[at:])
    if not rest:
        return None
    start = at + rest.end()
    for k, c, depth in outside_quotes(source, start):
        if c in ";," or (c in ")]}" and depth == 0):
            return source[start:k].strip()
    return source[start:].strip()


def joined(source, matches, first):
    """The text of the chain of pieces starting at matches[first], the
    index past its last piece, and whether every operand could be filled."""
    text, k, whole = matches[first].group(2), first, True
    while True:
        end = matches[k].end()
        nxt = matches[k + 1] if k + 1 < len(matches) else None
        gap = source[end:nxt.start()] if nxt else ""
        link = re.match(r"^\s*\+(.*)\+\s*$", gap, re.S)
        if nxt and link and ";" not in gap and "\n\n" not in gap:
            for operand in split_plus(link.group(1)):
                piece = filled(text, operand)
                whole = whole and piece is not None
                text += piece or ""
            text += nxt.group(2)
            k += 1
            continue
        # What follows the last piece: plain strings and made values up to
        # the end of the expression.
        tail = expression_after(source, end)
        if tail is not None:
            for operand in split_plus(tail):
                piece = filled(text, operand)
                whole = whole and piece is not None
                text += piece or ""
        before = source[: matches[first].start()].rstrip()
        if before.endswith("+"):
            whole = False  # the patch starts in a made value
        return text, k + 1, whole


def patches(source):
    matches = list(RAW.finditer(source))
    k = 0
    while k < len(matches):
        text, nxt, whole = joined(source, matches, k)
        if '"modules"' in text:
            yield source.count("\n", 0, matches[k].start()) + 1, text, whole
        k = nxt


def refused_by_modhost(modhost, plugin_dir, text):
    """modhost's exit status and message for the patch, run in a scratch
    folder so that it writes nothing anywhere else."""
    with tempfile.TemporaryDirectory(prefix="modhost-schema-") as work:
        path = os.path.join(work, "patch.json")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        run = subprocess.run(
            [modhost, "render", "--plugins", plugin_dir, path, "--seconds", "0", "-o", os.path.join(work, "out.wav")],
            cwd=work, capture_output=True, text=True, timeout=60)
        return run.returncode != 0, (run.stderr or run.stdout).strip().splitlines()[:1]


def main(argv):
    source_dir, modhost, plugin_dir = (os.path.abspath(a) for a in argv[1:4])
    with open(os.path.join(source_dir, "docs", "patch.schema.json"), encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    checked = refused = partial = bad = rendered = 0
    for path in sorted(glob.glob(os.path.join(source_dir, "tests", "**", "*.cpp"), recursive=True)):
        with open(path, encoding="utf-8") as f:
            source = f.read()
        where = os.path.relpath(path, source_dir)
        for line, text, whole in patches(source):
            if not whole:
                partial += 1
                continue
            checked += 1
            try:
                errors = list(validator.iter_errors(json.loads(text)))
            except ValueError as e:
                errors = [e]
            no, said = refused_by_modhost(modhost, plugin_dir, text)
            if not errors:
                rendered += 0 if no else 1
                continue
            refused += 1
            if os.environ.get("SCHEMA_VERBOSE"):
                print(f"{where}:{line}: modhost says {said}")
            if not no:
                bad += 1
                why = getattr(errors[0], "message", str(errors[0]))
                print(f"FAIL: {where}:{line}: the schema refuses it ({why}) but modhost renders it")
    print(f"{checked} test patches checked, {refused} refused by the schema, {bad} of them rendered by modhost; "
          f"{rendered} of the others rendered; {partial} pieces of patches made in code left out")
    if checked == 0:
        print("FAIL: no patch found in the tests' sources")
        return 1
    # modhost refuses everything when it is run wrongly; a patch it renders
    # shows that its refusals above mean something.
    if rendered == 0:
        print("FAIL: modhost rendered none of the patches the schema follows")
        return 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
