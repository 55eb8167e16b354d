"""The portable zip and the setup as the build made them: the zip holds the three stripped
executables and the read-me (UTF-8 with a byte-order mark, CR LF, its name marked as UTF-8), and
making both again from the same executables gives the same bytes."""

import os
import struct
import subprocess
import sys
import tempfile
import zipfile

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "make-windows-packages")
README = "お読みください.txt"


def pe_time_stamp(path):
    with open(path, "rb") as program:
        header = program.read(4096)
    return struct.unpack_from("<I", header, struct.unpack_from("<I", header, 0x3C)[0] + 8)[0]


def zip_problems(zip_path, package):
    problems = []
    with zipfile.ZipFile(zip_path) as archive:
        names = [entry.filename for entry in archive.infolist()]
        if names != ["Nubrick.exe", "Tovanel.exe", "tovanel-run.exe", README]:
            return [f"the zip holds {names}"]
        if not archive.getinfo(README).flag_bits & 0x800:
            problems.append("the read-me's name is not marked as UTF-8")
        text = archive.read(README)
        if not text.startswith(b"\xef\xbb\xbf"):
            problems.append("the read-me has no byte-order mark")
        if text.count(b"\n") != text.count(b"\r\n") or text.count(b"\n") < 5:
            problems.append("the read-me's lines do not end in CR LF")
        for needed in ("kwbackup.db", "削除", "展開"):
            if needed.encode("utf-8") not in text:
                problems.append(f"the read-me does not say {needed}")
        for program in names[:3]:
            with open(os.path.join(package, program), "rb") as built:
                if archive.read(program) != built.read():
                    problems.append(f"{program} in the zip is not the setup's")
    return problems


def main(build, version, strip):
    made = [os.path.join(build, f"Tovanel-{version}-{kind}")
            for kind in ("portable.zip", "setup.exe")]
    package = os.path.join(build, "package")
    problems = zip_problems(made[0], package)
    # Made again from the same executables with the build's date (the one strip wrote).
    epoch = pe_time_stamp(os.path.join(package, "Tovanel.exe"))
    with tempfile.TemporaryDirectory(prefix="tovanel-packages-") as again:
        subprocess.run([sys.executable, SCRIPT, version, strip, os.path.join(build, "bin"), again],
                       check=True, env=dict(os.environ, SOURCE_DATE_EPOCH=str(epoch)))
        for first in made:
            second = os.path.join(again, os.path.basename(first))
            with open(first, "rb") as one, open(second, "rb") as two:
                if one.read() != two.read():
                    problems.append(f"{os.path.basename(first)} made again differs")
    if problems:
        print("FAILED:", ", ".join(problems))
        return 1
    print("zip and setup as expected, made again byte for byte")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
