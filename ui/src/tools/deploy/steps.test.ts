import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import {
  buildDeploymentSteps,
  deploymentSteps,
  envFileLines,
  fillStepPlaceholders,
  folderName,
  type ApplicationValues,
  type DeploymentStep,
} from "./steps";
import { makeCertificateStep, nginxServerBlock, serverNames } from "./nginx";
import { parseNvmList } from "./nvmList";
import { CHILD_DEADLINE_MS } from "../../test/deadlines";

const app: ApplicationValues = {
  name: "My App",
  environment: "production",
  gitUrl: "https://github.com/acme/site.git",
  nodeVersion: "v20.18.0",
  appType: "nodejs",
  installCommand: "npm install",
  buildCommand: "npm run build",
  startCommand: "npm start",
};
const ids = (steps: DeploymentStep[]) => steps.map((s) => s.id);
const step = (steps: DeploymentStep[], id: string) => steps.find((s) => s.id === id)!;
const BASE = ["check-git", "install-git", "check-nvm", "install-nvm"];
const NODE = ["check-node-version", "setup-node-version", "select-node-version"];
const TAIL = ["check-PM2", "install-PM2", "pm2-start", "pm2-save"];

describe("folder name", () => {
  it.each([
    ["production", "My App", "production-my-app"],
    ["development", "a \t  b", "development-a-b"],
    ["staging", " Site ", "staging--site-"],
  ])("%s + %j -> %s", (env, name, folder) => expect(folderName(env, name)).toBe(folder));
});

describe("step list per application", () => {
  it.each<[string, Partial<ApplicationValues>, string[]]>([
    ["Node.js", {}, [...BASE, ...NODE, "clone", "check-target-folder", "install", ...TAIL]],
    ["React", { appType: "react" }, [...BASE, ...NODE, "clone", "check-target-folder", "install", "build", ...TAIL]],
    ["Next.js", { appType: "nextjs" }, [...BASE, ...NODE, "clone", "check-target-folder", "install", "build", ...TAIL]],
    [
      "Build Folder served by serve",
      { appType: "buildFolder", startCommand: "serve -s build -l 3000", redis: true },
      [...BASE, ...NODE, "check-serve-version", "install-serve", "clone", "check-target-folder", ...TAIL],
    ],
    [
      "Node.js with Redis, variables, no version",
      { nodeVersion: null, redis: true, envVars: [{ key: "A", value: "1" }] },
      [...BASE, "check-redis", "install-redis", "clone", "check-target-folder", "env", "install", ...TAIL],
    ],
  ])("%s", (_n, patch, expected) => {
    const steps = buildDeploymentSteps({ ...app, ...patch }, "production-my-app");
    expect(ids(steps)).toEqual(expected);
    expect(steps.every((s) => s.status === "pending" && !/\{\w+\}/.test(s.command + s.title))).toBe(true);
  });

  it("prefixes nvm use only when a version is chosen", () => {
    const withV = buildDeploymentSteps({ ...app, appType: "react" }, "f");
    expect([step(withV, "install").command, step(withV, "build").command, step(withV, "pm2-start").command]).toEqual([
      "nvm use 'v20.18.0' && npm install",
      "nvm use 'v20.18.0' && npm run build",
      "nvm use 'v20.18.0' && echo 'PM2 path: $(which pm2)' && pm2 start 'npm start' --name 'f'",
    ]);
    expect(step(withV, "check-node-version").title).toBe("Check Node.js v20.18.0");
    expect(step(withV, "check-node-version").command).toBe(
      `nvm ls 'v20.18.0' | grep -qF 'v20.18.0' && echo "Version exists" || echo "NODE_VERSION_IS_NOT_INSTALLED"`,
    );
    const without = buildDeploymentSteps({ ...app, nodeVersion: "" }, "f");
    expect(step(without, "install").command).toBe("npm install");
    expect(step(without, "pm2-start").command).toBe("echo 'PM2 path: $(which pm2)' && pm2 start 'npm start' --name 'f'");
  });

  it.each<[string, string, string[]]>([
    ["check-git", "Git is installed", ["install-git"]],
    ["check-git", "GIT_NOT_INSTALLED", []],
    ["check-nvm", "NVM is installed", ["install-nvm"]],
    ["check-node-version", "Version exists", ["setup-node-version"]],
    ["check-node-version", "NODE_VERSION_IS_NOT_INSTALLED", []],
    ["check-serve-version", "/usr/bin/serve\nServe Installed", ["install-serve"]],
    ["check-redis", "REDIS_NOT_INSTALLED", []],
    ["check-PM2", "PM2 is installed", ["install-PM2"]],
    ["check-nginx", "/usr/sbin/nginx\nnginx version: nginx/1.22.1", ["install-nginx"]],
    ["check-certbot", "CERTBOT_NOT_INSTALLED", []],
  ])("%s reading %j skips %j", (id, output, skipped) => {
    expect(deploymentSteps.find((s) => s.id === id)!.skipCheck!(output)).toEqual(skipped);
  });
});

describe("environment lines", () => {
  it("drops \\n pairs, turns double quotes into single quotes, keeps everything else", () => {
    expect(envFileLines([{ key: 'KEY1', value: '"quoted" \\nvalue ' }, { key: "KEY2", value: "$HOME`x`" }])).toBe(
      "KEY1='quoted' value \nKEY2=$HOME`x`",
    );
  });
});

describe("domains", () => {
  it.each<[string[], string[]]>([
    [["example.com"], ["example.com", "www.example.com"]],
    [["a.io", "https://b.io/path?x=1"], ["a.io", "www.a.io", "b.io", "www.b.io"]],
    [["www.a.io"], ["a.io"]],
    [["a.io", "www.a.io"], ["a.io", "a.io"]],
  ])("%j -> %j", (entries, names) => expect(serverNames(entries)).toEqual(names));

  it("refuses a name that could change the server block or a command", () => {
    expect(() => serverNames(["a.io; rm -rf /"])).toThrow("Invalid domain");
  });

  it("adds the Nginx and certificate steps after the others, port 80 by default", () => {
    const steps = buildDeploymentSteps({ ...app, domains: [{ domain: "a.io" }, { domain: "b.io" }] }, "f");
    const [nginx, cert] = steps.slice(-2);
    expect(ids(steps).slice(-6, -2)).toEqual(["check-nginx", "install-nginx", "check-certbot", "install-certbot"]);
    expect([nginx.id, nginx.title]).toEqual(["nginx-config-a.io www.a.io b.io www.b.io", "Nginx Configuration for a.io www.a.io b.io www.b.io"]);
    expect(nginx.command).toContain("proxy_pass http://localhost:80;");
    expect([cert.id, cert.title]).toEqual([
      "issue-certificate--d a.io -d www.a.io -d b.io -d www.b.io",
      "Issue Certificate for -d a.io -d www.a.io -d b.io -d www.b.io",
    ]);
    expect(cert.command).toBe(
      "sudo -n certbot --nginx --non-interactive --agree-tos --register-unsafely-without-email -d 'a.io' -d 'www.a.io' -d 'b.io' -d 'www.b.io'",
    );
    expect(buildDeploymentSteps({ ...app, port: "3000", domains: [{ domain: "a.io" }] }, "f").at(-2)!.command).toContain(
      "localhost:3000;",
    );
    expect(() => buildDeploymentSteps({ ...app, port: "80; x", domains: [{ domain: "a.io" }] }, "f")).toThrow("Invalid port");
    expect(makeCertificateStep("-d a.io").command).toMatch(/ -d a\.io$/);
  });

  it("server block text", () => {
    expect(nginxServerBlock("a.io www.a.io", 3000)).toBe(
      "\n  \n# Nginx configuration for a.io www.a.io\nserver {\n    server_name a.io www.a.io;\n\n    location / {\n" +
        "        proxy_pass http://localhost:3000;\n        proxy_http_version 1.1;\n        proxy_set_header Upgrade $http_upgrade;\n" +
        "        proxy_set_header Connection 'upgrade';\n        proxy_set_header Host $host;\n        proxy_cache_bypass $http_upgrade;\n" +
        "    }\n\n    listen 80;\n}",
    );
  });
});

describe("fillStepPlaceholders", () => {
  const s: DeploymentStep = { id: "x", title: "T {targetFolder} {gitUrl}", command: "git clone {gitUrl} {targetFolder}", status: "pending", icon: "git" };
  it("inserts literally and once: $$ survives, placeholder text inside a value is not filled again", () => {
    const out = fillStepPlaceholders(s, { gitUrl: "u$$rl{targetFolder}", targetFolder: "a'b $$&" });
    expect(out.command).toBe("git clone 'u$$rl{targetFolder}' 'a'\\''b $$&'");
    expect(out.title).toBe("T a'b $$& u$$rl{targetFolder}");
  });
  it("answers the step itself for empty values", () => {
    expect(fillStepPlaceholders(s, {})).toBe(s);
    expect(fillStepPlaceholders(s, null)).toBe(s);
  });
});

describe("parseNvmList", () => {
  const plain = "lts/iron -> v20.18.0\nlts/jod -> v22.12.0 (-> N/A)\nNode_Version: v20.18.0\n";
  const coloured =
    "\x1b[0;32m->     v20.18.0\x1b[0m\r\n\x1b[0;33mlts/iron\x1b[0m -> \x1b[0;32mv20.18.0\x1b[0m\r\n" +
    "lts/jod -> v22.12.0 (-> \x1b[1;31mN/A\x1b[0m)\r\nNode_Version: v20.18.0\r\n";
  it.each([
    ["plain", plain],
    ["colours and CRs", coloured],
    ["Node_Version glued to the last line", "lts/iron -> v20.18.0Node_Version: v20.18.0"],
  ])("%s", (_n, text) => {
    expect(parseNvmList(text)).toEqual({ versions: [{ name: "lts/iron", version: "v20.18.0" }], active: { name: "Node_Version", version: "v20.18.0" } });
  });
  it("no nvm", () => expect(parseNvmList("NVM_NOT_INSTALLED\n")).toEqual({ versions: [], active: undefined }));
});

// The generated steps typed into one bash, one after another, as the wizard
// does: quoting survives, .env is exact and private, a failing step stops.
describe("steps run by bash", () => {
  const root = mkdtempSync(join(tmpdir(), "deploy-"));
  afterAll(() => rmSync(root, { recursive: true, force: true }));

  it("clones a repository and folder whose names hold a blank, a quote and a dollar, writes .env, starts through pm2", () => {
    const repo = join(root, "re po's $x.git");
    const work = join(root, "work");
    const bin = join(root, "bin");
    mkdirSync(work);
    mkdirSync(bin);
    execFileSync("git", ["init", "-q", "--bare", repo]);
    const seed = join(root, "seed");
    mkdirSync(seed);
    writeFileSync(join(seed, "index.html"), "hi\n");
    const git = (...args: string[]) => execFileSync("git", args, { cwd: seed, stdio: "ignore" });
    git("init", "-q");
    git("add", ".");
    git("-c", "user.email=t@t", "-c", "user.name=t", "commit", "-qm", "init");
    git("push", "-q", repo, "HEAD:refs/heads/master");
    execFileSync("git", ["--git-dir", repo, "symbolic-ref", "HEAD", "refs/heads/master"]);
    // pm2 stand-in: records its arguments.
    writeFileSync(join(bin, "pm2"), `#!/bin/sh\nprintf '%s\\n' "$@" > "${root}/pm2.args"\n`, { mode: 0o755 });

    const folder = "production-it's $HOME";
    const env = [{ key: "KEY1", value: 'say "hi"' }, { key: "KEY2", value: "$HOME and `id`" }];
    const steps = buildDeploymentSteps(
      { ...app, gitUrl: repo, nodeVersion: null, appType: "buildFolder", startCommand: "serve -s . -l 3000", envVars: env },
      folder,
    ).filter((s) => ["clone", "check-target-folder", "env", "pm2-start"].includes(s.id));
    const typed = steps.map((s) => `${s.command}; echo "CMD_END:"$?;`).join("\n") + "\n";
    const res = spawnSync("bash", ["--norc", "-i"], { cwd: work, input: typed, encoding: "utf8", env: { ...process.env, HISTFILE: "/dev/null", PATH: `${bin}:${process.env.PATH}` } });
    expect(res.stdout.match(/CMD_END:\d+/g)).toEqual(["CMD_END:0", "CMD_END:0", "CMD_END:0", "CMD_END:0"]);

    const dir = join(work, folder);
    expect(readFileSync(join(dir, "index.html"), "utf8")).toBe("hi\n");
    expect(readFileSync(join(dir, ".env"), "utf8")).toBe("KEY1=say 'hi'\nKEY2=$HOME and `id`\n");
    expect(statSync(join(dir, ".env")).mode & 0o777).toBe(0o600);
    expect(readFileSync(join(root, "pm2.args"), "utf8")).toBe(`start\nserve -s . -l 3000\n--name\n${folder}\n`);
  });

  it("a .env line longer than a terminal line arrives whole, and no value reaches the shell's history", () => {
    const dir = mkdtempSync(join(root, "env-"));
    const secret = `s3cr3t-${"x".repeat(9000)}'"\\$(id)`;
    const [env] = buildDeploymentSteps({ ...app, envVars: [{ key: "TOKEN", value: secret }] }, "f").filter((s) => s.id === "env");
    expect(Math.max(...env.command.split("\n").map((l) => Buffer.byteLength(l)))).toBeLessThan(4095);
    writeFileSync(join(dir, ".env"), "OLD=1\n", { mode: 0o644 });
    const typed = `${env.command}; echo "CMD_END:"$?;\nhistory\n`;
    const res = spawnSync("bash", ["--norc", "-i"], { cwd: dir, input: typed, encoding: "utf8", env: { ...process.env, HISTFILE: "/dev/null" } });
    expect(res.stdout).toContain("CMD_END:0");
    expect(readFileSync(join(dir, ".env"), "utf8")).toBe(`OLD=1\nTOKEN=${secret.replaceAll('"', "'")}\n`);
    expect(statSync(join(dir, ".env")).mode & 0o777).toBe(0o600);
    expect(res.stdout).not.toContain("s3cr3t");
    expect(existsSync(join(dir, ".env.part"))).toBe(false);
  });

  it("a clone that fails ends with a non-zero status instead of asking for credentials", () => {
    const [clone] = buildDeploymentSteps({ ...app, gitUrl: join(root, "missing.git") }, "x").filter((s) => s.id === "clone");
    const res = spawnSync("bash", ["-c", clone.command], { cwd: root, encoding: "utf8", timeout: CHILD_DEADLINE_MS });
    // Ended by itself: a clone killed at the deadline (waiting for a password) has no status.
    expect(res.signal).toBeNull();
    expect(res.status).not.toBe(0);
  });
});
