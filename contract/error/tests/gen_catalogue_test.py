"""The generator refuses malformed rows with the file and line, and accepts the documented forms."""
import os
import subprocess
import sys
import tempfile
import unittest

GEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gen_catalogue.py")
HEADER = "id\tkind\targs\tdetails\tmessage\n"


def run(rows, extra_files=None):
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, "a.tsv"), "w", encoding="utf-8") as f:
            f.write("# comment\n" + HEADER + rows)
        for name, text in (extra_files or {}).items():
            with open(os.path.join(d, name), "w", encoding="utf-8") as f:
                f.write(text)
        out = os.path.join(d, "out")
        p = subprocess.run([sys.executable, GEN, "--catalogue", d, "--cpp-header", out + ".h", "--cpp-source",
                            out + ".cc", "--ts", out + ".ts"], capture_output=True, text=True)
        header = open(out + ".h", encoding="utf-8").read() if p.returncode == 0 else ""
        return p.returncode, p.stderr, header


class GeneratorTest(unittest.TestCase):
    def test_accepts_documented_forms(self):
        rc, err, header = run(
            "A_ONE\tio\tname:text,n:int=3\tio:source;?line:host:호스트: {}\t{} 파일 {}판\n"
            "A_TWO\tnot_found\t-\t-\t없음\n")
        self.assertEqual(rc, 0, err)
        self.assertIn("CoreError err_a_one(std::string_view name, const IoError& source, "
                      "std::optional<std::string_view> host);", header)
        self.assertIn("CoreError err_a_two();", header)

    def test_refuses_malformed_rows(self):
        cases = {
            "A_X\tnope\t-\t-\tm\n": "unknown kind",
            "A_X\tio\tname:text\t-\tno placeholder\n": "placeholders",
            "A_X\tio\t-\t-\tm\nA_X\tio\t-\t-\tm\n": "duplicate id",
            "A_X\tio\t-\tfoo:bar\tm\n": "unknown detail item",
            "A_X\tio\tname:str\t-\t{}\n": "bad argument",
            "a_x\tio\t-\t-\tm\n": "bad id",
            "A_X\tio\t-\tm\n": "5 TAB-separated",
        }
        for row, want in cases.items():
            rc, err, _ = run(row)
            self.assertNotEqual(rc, 0, row)
            self.assertIn(want, err, row)
            self.assertIn("a.tsv:3", err, row)

    def test_ids_are_unique_across_files(self):
        rc, err, _ = run("A_X\tio\t-\t-\tm\n", {"b.tsv": HEADER + "A_X\tio\t-\t-\tm\n"})
        self.assertNotEqual(rc, 0)
        self.assertIn("duplicate id A_X", err)


if __name__ == "__main__":
    unittest.main()
