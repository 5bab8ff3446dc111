import { describe, expect, it } from "vitest";
import { breadcrumbs, folderPrefix, localBaseName, parentFolder, resolveFolderPath } from "./remotePaths";

describe("resolveFolderPath", () => {
  it.each([
    ["/x", "a/../b", "/x/b"],
    ["/", "..", "/"],
    ["/home/u", "..", "/home"],
    ["/home/u", "../../../..", "/"],
    ["/home/u", "/etc", "/etc"],
    ["/home/u", "//etc///nginx/", "/etc/nginx"],
    ["/home/u/", "docs", "/home/u/docs"],
    ["/home/u", "./docs/./x", "/home/u/docs/x"],
    [null, "var", "/var"],
    ["", "var", "/var"],
    ["/srv", "my dir", "/srv/my dir"],
    ["/srv", "it's", "/srv/it's"],
    ["/", "/", "/"],
  ])("from %j, %j -> %j", (current, name, expected) => {
    expect(resolveFolderPath(current, name)).toBe(expected);
  });
});

describe("parentFolder", () => {
  it.each([
    ["/", "/"],
    ["/root", "/"],
    ["/home/u", "/home"],
    ["/home/u/", "/home"],
    ["/a/b/c", "/a/b"],
  ])("%j -> %j", (folder, parent) => {
    expect(parentFolder(folder)).toBe(parent);
  });
});

describe("breadcrumbs", () => {
  it("gives each part with the path up to it", () => {
    expect(breadcrumbs("/home/u/my docs")).toEqual([
      { label: "home", path: "/home" },
      { label: "u", path: "/home/u" },
      { label: "my docs", path: "/home/u/my docs" },
    ]);
    expect(breadcrumbs("/")).toEqual([]);
    expect(breadcrumbs("//a//b/")).toEqual([
      { label: "a", path: "/a" },
      { label: "b", path: "/a/b" },
    ]);
  });
});

describe("folderPrefix and localBaseName", () => {
  it("joins without doubling the slash and takes either separator", () => {
    expect(folderPrefix("/")).toBe("/");
    expect(folderPrefix("/srv")).toBe("/srv/");
    expect(localBaseName("/home/me/a b.txt")).toBe("a b.txt");
    expect(localBaseName("C:\\Users\\me\\x.zip")).toBe("x.zip");
    expect(localBaseName("plain")).toBe("plain");
  });
});
