import { describe, expect, it } from "vitest";
import { parseLsOutput } from "./lsListing";

// Listings as the servers print them (LC_ALL=C).
const GNU_ISO = [
  "total 12",
  "-rw-r--r-- 1 root root    0 2026-12-17T05:46:22 $(touch pwned)",
  "drwxr-xr-x 2 root root 4096 2026-12-17T05:46:22 dir one",
  "prw-r--r-- 1 root root    0 2026-12-17T05:46:22 fifo",
  "-rw-r--r-- 1 root root    0 2026-12-17T05:46:22 it's a file",
  "lrwxrwxrwx 1 root root    5 2026-12-17T05:46:22 link -> plain",
  "-rwSr--r-- 1 root root    6 2026-12-17T05:46:22 plain",
  "drwxr-xr-t 2 root root 4096 2026-12-17T05:46:22 sub",
].join("\n");

const GNU_MONTH = [
  "total 20",
  "drwx------  4 root root 4096 Dec 17 05:46 .",
  "drwxrwxrwt 26 root root 4096 Dec 17 05:46 ..",
  "drwxr-xr-x  2 root root 4096 Dec 17 05:46 dir one",
  "-rw-r--r--  1 root root  123 Mar  3  2023 old.tar",
  "crw-rw-rw-  1 root root 1, 3 Dec 17 05:26 null",
].join("\n");

const BUSYBOX = [
  "drwxr-xr-x    3 root     root          4096 Dec 17 05:46 .",
  "drwxr-xr-x   18 root     root          4096 Jan  1  1970 ..",
  "-rw-r--r--    1 1000     1000      52428800 Dec 17 05:46 big.bin",
  "drwxr-sr-x    2 root     root          4096 Dec 17 05:46 setgid dir",
].join("\n");

const SELINUX = [
  "total 8",
  "dr-xr-x---. 3 root root  4096 2026-12-01T10:00:00 .ssh",
  "-rw-------. 1 root root  1234 2026-12-01T10:00:00 anaconda-ks.cfg",
  "-rw-rw-r--+ 1 root staff   10 2026-12-01T10:00:00 acl file",
].join("\r\n");

const TMP = "drwxrwxrwt 12 root root 4096 2026-12-17T05:46:22 tmp\n-rwsr-xr-x 1 root root 55680 2026-12-17T05:46:22 passwd\n";

describe("parseLsOutput", () => {
  it.each([
    [
      "GNU with ISO times",
      GNU_ISO,
      [
        ["$(touch pwned)", "file", 0],
        ["dir one", "directory", 4096],
        ["it's a file", "file", 0],
        ["plain", "file", 6],
        ["sub", "directory", 4096],
      ],
    ],
    [
      "GNU with month times, year form, device and dot entries",
      GNU_MONTH,
      [
        ["dir one", "directory", 4096],
        ["old.tar", "file", 123],
      ],
    ],
    [
      "busybox",
      BUSYBOX,
      [
        ["big.bin", "file", 52428800],
        ["setgid dir", "directory", 4096],
      ],
    ],
    [
      "SELinux and ACL markers with CR LF",
      SELINUX,
      [
        [".ssh", "directory", 4096],
        ["anaconda-ks.cfg", "file", 1234],
        ["acl file", "file", 10],
      ],
    ],
    [
      "sticky folder and setuid file",
      TMP,
      [
        ["tmp", "directory", 4096],
        ["passwd", "file", 55680],
      ],
    ],
  ])("%s", (_label, text, expected) => {
    const got = parseLsOutput(text).map((i) => [i.name, i.type, i.size]);
    expect(got).toEqual(expected);
  });

  it("marks folders and keeps names exactly, inner and leading blanks included", () => {
    const items = parseLsOutput("-rw-r--r-- 1 u g 5 2026-01-01T00:00:00   three blanks\n");
    expect(items).toEqual([{ name: "  three blanks", type: "file", isDirectory: false, size: 5 }]);
    expect(parseLsOutput("drwxr-xr-x 2 u g 4096 Jan  1 00:00 d")[0].isDirectory).toBe(true);
  });

  it.each([
    ["empty text", ""],
    ["blank lines only", "\n  \n\r\n"],
    ["an error message", "ls: cannot access '/nope': No such file or directory"],
    ["a line without a name", "-rw-r--r-- 1 u g 5 2026-01-01T00:00:00"],
  ])("gives nothing for %s", (_label, text) => {
    expect(parseLsOutput(text)).toEqual([]);
  });
});
