"""Every schema that qv-schema prints is a valid JSON Schema of the 2020-12 edition.

    python3 check_metaschema.py QV_SCHEMA_BIN
"""
import json
import os
import subprocess
import sys

import jsonschema


def main():
    binary = sys.argv[1]
    names = subprocess.run([binary, "--tools"], check=True, capture_output=True, text=True).stdout.split()
    table = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../../contract/core_request")
    records = subprocess.run([sys.executable, os.path.join(table, "gen_operations.py"),
                              "--operations", os.path.join(table, "operations.tsv"),
                              "--replies", os.path.join(table, "replies.tsv"), "--list-records"],
                             check=True, capture_output=True, text=True).stdout.split()
    runs = [[], ["--page-events"], ["--core-records"] + records] + [["--tool", n] for n in names]
    bad = 0
    for args in runs:
        schema = json.loads(subprocess.run([binary] + args, check=True, capture_output=True, text=True).stdout)
        # Tools without arguments share a bare object schema without "$schema".
        if "$schema" in schema and schema["$schema"] != "https://json-schema.org/draft/2020-12/schema":
            print("FAIL", args, "has $schema", schema.get("$schema"))
            bad += 1
        try:
            jsonschema.Draft202012Validator.check_schema(schema)
        except jsonschema.exceptions.SchemaError as e:
            print("FAIL", args, e.message)
            bad += 1
    if bad:
        sys.exit(1)
    print("ok:", len(runs), "schemas are valid")


if __name__ == "__main__":
    main()
