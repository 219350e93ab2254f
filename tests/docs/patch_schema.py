"""Checks patch files against docs/patch.schema.json.

    patch_schema.py SCHEMA [--refused] FILE...

Every FILE before --refused must follow the schema, every FILE after it
must not (the patches that modhost refuses and the schema can tell). A
file that is not JSON at all counts as not following it. Prints each
file that disagrees and exits 1 if any does.
"""
import json
import sys

import jsonschema


def follows(validator, path):
    try:
        with open(path, encoding="utf-8") as f:
            patch = json.load(f)
    except (OSError, ValueError) as e:
        return False, str(e)
    errors = sorted(validator.iter_errors(patch), key=lambda e: list(e.path))
    return not errors, "; ".join(f"{'/'.join(map(str, e.path)) or '(top)'}: {e.message}" for e in errors[:3])


def main(argv):
    with open(argv[1], encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    expect_valid, bad, count = True, 0, 0
    for path in argv[2:]:
        if path == "--refused":
            expect_valid = False
            continue
        count += 1
        ok, why = follows(validator, path)
        if ok != expect_valid:
            bad += 1
            print(f"FAIL: {path} {'does not follow' if expect_valid else 'follows'} the schema {why}")
    if count == 0:
        print("FAIL: no patch files given")
        return 1
    print(f"{count} patch files checked, {bad} disagree")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
