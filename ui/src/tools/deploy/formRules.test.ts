import { describe, expect, it } from "vitest";
import { DOMAIN_PATTERN, defaultBuildCommand, gitUrlPattern, parseBulkEnv } from "./formRules";
import { folderName } from "./steps";

describe("application form rules", () => {
  it.each([
    ["production", "My App", "production-my-app"],
    ["development", " shop api ", "development--shop-api-"],
    ["staging", "A\t\tB  C", "staging-a-b-c"],
  ])("folder of %s + %j is %s", (env, name, folder) => expect(folderName(env, name)).toBe(folder));

  it.each<[string, boolean, boolean]>([
    // address, valid with HTTPS, valid with SSH
    ["https://github.com/owner/repo", true, false],
    ["https://github.com/owner/repo.git", true, false],
    ["http://www.github.com/o-w.n_er/r.e-p_o", true, false],
    ["github.com/owner/repo", true, false],
    ["https://user:token@github.com/owner/repo", true, false],
    ["https://gitlab.com/owner/repo", false, false],
    ["https://github.com.evil.io/owner/repo", false, false],
    ["https://github.com/owner", false, false],
    ["https://github.com/owner/repo/tree/main", false, false],
    ["https://github.com/owner/repo; rm -rf ~", false, false],
    ["git@github.com:owner/repo.git", false, true],
    ["github.com:/owner/repo", false, true],
    ["git@gitlab.com:owner/repo.git", false, false],
    ["git@github.com:owner/repo.git extra", false, false],
  ])("%s: https %s, ssh %s", (url, https, ssh) => {
    expect(gitUrlPattern("https").test(url)).toBe(https);
    expect(gitUrlPattern("ssh").test(url)).toBe(ssh);
  });

  it.each<[string, boolean]>([
    ["example.com", true],
    ["a-b.example.co", true],
    ["ab.io", true],
    ["-a.com", false],
    ["a.c", false],
    ["example.com/path", false],
    ["https://example.com", false],
    ["exa mple.com", false],
  ])("domain %s valid: %s", (domain, ok) => expect(DOMAIN_PATTERN.test(domain)).toBe(ok));

  it.each([
    ["react", "npm run build"],
    ["nextjs", "npm run build"],
    ["nodejs", ""],
    ["buildFolder", ""],
  ] as const)("type %s sets the build command to %j", (type, cmd) => expect(defaultBuildCommand(type)).toBe(cmd));

  it("bulk paste keeps KEY=VALUE lines only, splitting at the first = (a pasted CR LF ends a line too)", () => {
    expect(parseBulkEnv("\n# comment\n  # indented comment\nA=1=2\n=x\nnoequals\n")).toEqual([{ key: "A", value: "1=2" }]);
    expect(parseBulkEnv(" DB_URL = postgres://u:p@h/db \r\nEMPTY=")).toEqual([
      { key: "DB_URL", value: " postgres://u:p@h/db " },
      { key: "EMPTY", value: "" },
    ]);
  });
});
