import { describe, expect, it } from "vitest";
import { LogMasker, maskUrlCredentials, urlSecrets } from "./logMask";

const TOKEN = "ghp_ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij0123";
const URL = `https://user:${TOKEN}@github.com/acme/site.git`;

describe("secrets of repository addresses", () => {
  it.each([
    [URL, [TOKEN]],
    [`git clone 'https://${TOKEN}@github.com/o/r'`, [TOKEN]],
    ["https://github.com/o/r", []],
    ["git@github.com:o/r.git", []],
    ["ssh://git@github.com/o/r.git", []],
    ["http://u:p%40ss@host/x", ["p%40ss"]],
  ])("%s", (text, secrets) => {
    expect(urlSecrets(text)).toEqual(secrets);
  });

  it("masks the secret in place", () => {
    expect(maskUrlCredentials(`git clone '${URL}' x`)).toBe("git clone 'https://user:***@github.com/acme/site.git' x");
    expect(maskUrlCredentials(`https://${TOKEN}@github.com/o/r`)).toBe("https://***@github.com/o/r");
  });
});

describe("the log pane's masker", () => {
  const echo = `echo "CMD_BEGIN:"":n"; git clone --progress '${URL}' 'development-site' 2>&1; echo "CMD_END:"$?":n"`;
  const feedAll = (chunks: string[]) => {
    const m = new LogMasker([TOKEN]);
    return chunks.map((c) => m.feed(c)).join("") + m.flush();
  };

  // Each row: how the shell's output is cut into chunks and what the line editor put into the echo.
  it.each<[string, string[]]>([
    ["whole in one chunk", [`${echo}\r\nCloning into 'development-site'...\r\n`]],
    ["cut inside the token", [echo.slice(0, 60), echo.slice(60) + "\r\n"]],
    ["cut at every character", [...`${echo}\r\n`]],
    ["wrapped with a blank and a carriage return", [echo.replace("abcdef", "abc \rdef") + "\r\n"]],
    ["wrapped with the character written again", [echo.replace("KLMN", "KL\rLMN") + "\r\n"]],
    ["wrapped and cut at the wrap", [echo.slice(0, echo.indexOf("KLMN") + 2) + "\r", "L" + echo.slice(echo.indexOf("KLMN") + 2) + "\r\n"]],
    ["printed by git", [`fatal: unable to access '${URL}/': 403\r\n`]],
  ])("%s: the token never shows", (_name, chunks) => {
    const shown = feedAll(chunks);
    expect(shown.replace(/ ?\r\n?|\r/g, "")).not.toContain(TOKEN.slice(8, 20));
    expect(shown).toContain("https://user:***@github.com/acme/site.git");
  });

  it("text without the secret passes unchanged, and nothing is held back at a chunk's end that cannot start it", () => {
    const m = new LogMasker([TOKEN]);
    expect(m.feed("Cloning into 'x'...\r\n$ ")).toBe("Cloning into 'x'...\r\n$ ");
    expect(m.feed("progress gh")).toBe("progress ");
    expect(m.feed("z done")).toBe("ghz done");
  });
});
