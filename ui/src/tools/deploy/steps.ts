// The ordered shell steps that deploy a Node.js application from a GitHub
// repository, built from the application form. The steps are typed one after
// another into one interactive shell, so a `cd` or `nvm use` holds for the
// steps after it. Nothing may wait for an answer: sudo runs with -n, git and
// certbot are told never to prompt, downloads land in a file before they run.
import { q } from "../../shell/shellWord";
import { typedWriteCommands } from "../backup/typedWrite";
import { makeCertificateStep, makeNginxConfigStep, serverNames } from "./nginx";

export type StepStatus = "pending" | "processing" | "finished" | "error" | "skip";

export type StepIcon =
  | "git" | "node" | "serve" | "redis" | "repository" | "folder" | "environment" | "dependencies"
  | "build" | "pm2" | "start" | "save" | "nginx" | "certbot" | "certificate";

export interface EnvVar {
  key: string;
  value: string;
}

export interface DeploymentValues {
  nodeVersion?: string;
  installCmd?: string;
  buildCommand?: string;
  startCommand: string;
  targetFolder: string;
  redis: boolean;
  gitUrl: string;
  envVars: EnvVar[];
  envFileContent: string;
  domains: { domain: string }[];
  startCmd: string;
  environment: string;
  buildCmd?: string;
}

export interface DeploymentStep {
  id: string;
  title: string;
  command: string;
  status: StepStatus;
  icon: StepIcon;
  skipCheck?: (output: string) => string[];
  checkNeeded?: (values: DeploymentValues) => boolean;
  /**
   * The command is a script handed to a new bash as one quoted argument:
   * "user" runs it as the shell's user, "root" through sudo. Placeholders in a
   * script are filled with the plain values, since the whole script is quoted.
   */
  script?: "user" | "root";
}

export type AppType = "nodejs" | "react" | "nextjs" | "buildFolder";

export interface ApplicationValues {
  name: string;
  environment: string;
  gitUrl: string;
  nodeVersion?: string | null;
  appType: AppType;
  installCommand?: string;
  buildCommand?: string;
  startCommand: string;
  redis?: boolean;
  envVars?: EnvVar[];
  port?: string | number | null;
  domains?: { domain: string }[];
}

/** The environment, "-", and the name lower-cased with every run of white space turned into "-". */
export function folderName(environment: string, name: string): string {
  return `${environment}-${name.toLowerCase().replace(/\s+/g, "-")}`;
}

/** skipCheck of a check step: `target` is skipped unless the output holds `missing`. */
const skipUnless = (missing: string, target: string) => (output: string) => (output.includes(missing) ? [] : [target]);

const hasVersion = (v: DeploymentValues) => !!v.nodeVersion;
const wantsServe = (v: DeploymentValues) => (v.startCommand ?? "").includes("serve");
const wantsRedis = (v: DeploymentValues) => v.redis;
const hasDomains = (v: DeploymentValues) => v.domains.length > 0;

const NVM_INSTALLER = "https://raw.githubusercontent.com/nvm-sh/nvm/v0.39.5/install.sh";

type StepSpec = Omit<DeploymentStep, "status">;

const STEP_TABLE: StepSpec[] = [
  {
    id: "check-git",
    title: "Check Git Installation",
    icon: "git",
    command: "command -v git >/dev/null 2>&1 && echo 'Git is installed' || echo 'GIT_NOT_INSTALLED'",
    skipCheck: skipUnless("GIT_NOT_INSTALLED", "install-git"),
  },
  { id: "install-git", title: "Install Git", icon: "git", command: "sudo -n apt update && sudo -n apt install -y git" },
  {
    id: "check-nvm",
    title: "Check NVM Installation",
    icon: "node",
    command: "command -v nvm >/dev/null 2>&1 && echo 'NVM is installed' || echo 'NVM_NOT_INSTALLED'",
    skipCheck: skipUnless("NVM_NOT_INSTALLED", "install-nvm"),
  },
  {
    id: "install-nvm",
    title: "NVM Installation",
    icon: "node",
    // Fetched into a file first: a pipe into bash would run a cut download.
    command:
      `nvm_installer="$(mktemp)" && curl -fsSL --proto '=https' --connect-timeout 20 --max-time 300 -o "$nvm_installer" ${NVM_INSTALLER}` +
      ` && bash "$nvm_installer" && rm -f "$nvm_installer" && export NVM_DIR="$HOME/.nvm"` +
      ` && [ -s "$NVM_DIR/nvm.sh" ] && \\. "$NVM_DIR/nvm.sh" && echo "NVM was installed successfully."`,
  },
  {
    id: "check-node-version",
    title: "Check Node.js {nodeVersion}",
    icon: "node",
    command: `nvm ls {nodeVersion} | grep -qF {nodeVersion} && echo "Version exists" || echo "NODE_VERSION_IS_NOT_INSTALLED"`,
    skipCheck: (out) =>
      out.includes("Version exists") && !out.includes("NODE_VERSION_IS_NOT_INSTALLED") ? ["setup-node-version"] : [],
    checkNeeded: hasVersion,
  },
  { id: "setup-node-version", title: "Setup Node.js {nodeVersion}", icon: "node", command: "nvm install {nodeVersion}", checkNeeded: hasVersion },
  {
    id: "select-node-version",
    title: "Select Node.js {nodeVersion}",
    icon: "node",
    command: "nvm use {nodeVersion} && node -v",
    checkNeeded: hasVersion,
  },
  {
    id: "check-serve-version",
    title: "Check serve Version",
    icon: "serve",
    command: `command -v serve >/dev/null 2>&1 && echo "Serve Installed" || echo "SERVE_NOT_INSTALLED"`,
    skipCheck: skipUnless("SERVE_NOT_INSTALLED", "install-serve"),
    checkNeeded: wantsServe,
  },
  { id: "install-serve", title: "Install Serve", icon: "serve", command: "npm install -g serve", checkNeeded: wantsServe },
  {
    id: "check-redis",
    title: "Check Redis Installation",
    icon: "redis",
    command: "command -v redis-server >/dev/null 2>&1 && echo 'Redis is installed' || echo 'REDIS_NOT_INSTALLED'",
    skipCheck: skipUnless("REDIS_NOT_INSTALLED", "install-redis"),
    checkNeeded: wantsRedis,
  },
  {
    id: "install-redis",
    title: "Install Redis",
    icon: "redis",
    command:
      "sudo -n apt update && sudo -n apt install -y redis-server && sudo -n systemctl start redis-server && sudo -n systemctl enable redis-server",
    checkNeeded: wantsRedis,
  },
  {
    id: "clone",
    title: "Clone Repository",
    icon: "repository",
    command: "GIT_TERMINAL_PROMPT=0 GIT_SSH_COMMAND='ssh -o BatchMode=yes' git clone --progress {gitUrl} {targetFolder} 2>&1",
  },
  { id: "check-target-folder", title: "Check Target Folder", icon: "folder", command: "cd {targetFolder}" },
  {
    id: "env",
    title: "Configure Environment",
    icon: "environment",
    // Filled by buildDeploymentSteps (envWriteCommand): the lines hold secrets.
    command: "{envFileContent}",
    checkNeeded: (v) => v.envVars.length > 0,
  },
  { id: "install", title: "Install Dependencies", icon: "dependencies", command: "{installCmd}", checkNeeded: (v) => !!v.installCmd },
  { id: "build", title: "Build Application", icon: "build", command: "{buildCmd}", checkNeeded: (v) => !!v.buildCmd },
  {
    id: "check-PM2",
    title: "Configure PM2",
    icon: "pm2",
    command: `pm2 -v >/dev/null 2>&1 && echo "PM2 is installed" || echo "PM2_NOT_INSTALLED"`,
    skipCheck: skipUnless("PM2_NOT_INSTALLED", "install-PM2"),
  },
  { id: "install-PM2", title: "Install PM2", icon: "pm2", command: "npm install -g pm2" },
  { id: "pm2-start", title: "Start Application", icon: "start", command: "{startCmd}" },
  {
    id: "pm2-save",
    title: "Save Application",
    icon: "save",
    // The user's own process list, and a boot unit for that user: pm2 lives
    // under nvm, outside sudo's search path.
    command: `pm2 save && sudo -n env PATH="$PATH" "$(command -v pm2)" startup systemd -u "$USER" --hp "$HOME"`,
  },
  {
    id: "check-nginx",
    title: "Check Nginx Installation",
    icon: "nginx",
    command: "command -v nginx && nginx -v || echo 'NGINX_NOT_INSTALLED'",
    skipCheck: skipUnless("NGINX_NOT_INSTALLED", "install-nginx"),
    checkNeeded: hasDomains,
  },
  { id: "install-nginx", title: "Install Nginx", icon: "nginx", command: "sudo -n apt update && sudo -n apt install -y nginx", checkNeeded: hasDomains },
  {
    id: "check-certbot",
    title: "Check Certbot Installation",
    icon: "certbot",
    command: "command -v certbot && certbot --version || echo 'CERTBOT_NOT_INSTALLED'",
    skipCheck: skipUnless("CERTBOT_NOT_INSTALLED", "install-certbot"),
    checkNeeded: hasDomains,
  },
  {
    id: "install-certbot",
    title: "Install Certbot",
    icon: "certbot",
    command: "sudo -n apt install -y certbot python3-certbot-nginx",
    checkNeeded: hasDomains,
  },
];

/** The fixed step table, every step pending. */
export const deploymentSteps: readonly DeploymentStep[] = STEP_TABLE.map((s) => ({ ...s, status: "pending" as const }));

const QUOTED_KEYS = new Set(["nodeVersion", "gitUrl", "targetFolder"]);

/**
 * A copy of the step with every {key} of its command and title replaced by
 * its value, literally and in one pass, so a value that itself holds "{key}"
 * text is never filled again.
 */
export function fillStepPlaceholders(step: DeploymentStep, values: Partial<DeploymentValues> | null | undefined): DeploymentStep {
  if (!step || !values || Object.keys(step).length === 0 || Object.keys(values).length === 0) return step;
  const table = values as Record<string, unknown>;
  const fill = (text: string, quote: boolean) =>
    text.replace(/\{(\w+)\}/g, (whole, key: string) => {
      const v = table[key];
      if (!Object.hasOwn(table, key) || v === undefined || v === null) return whole;
      return quote && QUOTED_KEYS.has(key) ? q(String(v)) : String(v);
    });
  let command = fill(step.command, !step.script);
  if (step.script === "user") command = `bash -c ${q(command)}`;
  if (step.script === "root") command = `sudo -n bash -l -c ${q(command)}`;
  return { ...step, command, title: fill(step.title, false), script: undefined };
}

/**
 * Appends the lines and a line feed to ".env" in the shell's folder, as the
 * shell's user, owner-only. History goes off first (its own line, so the
 * lines that follow are never recorded), and the text is typed in pieces under
 * the terminal's line limit (typedWriteCommands), in a subshell so the umask
 * does not stay with the shell.
 */
export function envWriteCommand(content: string): string {
  return `set +o history\n( ${typedWriteCommands(".env", `${content}\n`, "append").join(" &&\n")} )`;
}

/** KEY=value lines; `\n` pairs are dropped and double quotes become single quotes. */
export function envFileLines(envVars: readonly EnvVar[]): string {
  const clean = (s: string) => s.replaceAll("\\n", "").replaceAll('"', "'");
  return envVars.map((v) => `${clean(v.key)}=${clean(v.value)}`).join("\n");
}

function port(value: ApplicationValues["port"]): number {
  if (value === undefined || value === null || String(value).trim() === "") return 80;
  const text = String(value).trim();
  if (!/^[0-9]{1,5}$/.test(text) || Number(text) < 1 || Number(text) > 65535) throw new Error(`Invalid port: ${value}`);
  return Number(text);
}

/** The step list of one application. */
export function buildDeploymentSteps(form: ApplicationValues, targetFolder: string): DeploymentStep[] {
  const version = form.nodeVersion || undefined;
  const withNvm = (cmd: string) => (version ? `nvm use ${q(version)} && ${cmd}` : cmd);
  const install = form.appType !== "buildFolder" && form.installCommand ? form.installCommand : undefined;
  const build = (form.appType === "react" || form.appType === "nextjs") && form.buildCommand ? form.buildCommand : undefined;
  const envVars = form.envVars ?? [];
  const domains = (form.domains ?? []).filter((d) => d && d.domain);
  const start = `echo 'PM2 path: $(which pm2)' && pm2 start ${q(form.startCommand)} --name ${q(targetFolder)}`;

  const values: DeploymentValues = {
    nodeVersion: version,
    installCmd: install && withNvm(install),
    buildCommand: build,
    startCommand: form.startCommand,
    targetFolder,
    redis: form.appType === "nodejs" && !!form.redis,
    gitUrl: form.gitUrl,
    envVars,
    envFileContent: envFileLines(envVars),
    domains,
    startCmd: withNvm(start),
    environment: form.environment,
    buildCmd: build && withNvm(build),
  };

  const steps = deploymentSteps
    .filter((s) => !s.checkNeeded || s.checkNeeded(values))
    .map((s) => (s.id === "env" ? { ...s, command: envWriteCommand(values.envFileContent) } : fillStepPlaceholders(s, values)));
  const names = serverNames(domains.map((d) => d.domain));
  if (names.length > 0) {
    const joined = names.join(" ");
    steps.push(makeNginxConfigStep(joined, port(form.port)));
    steps.push(makeCertificateStep(names.map((n) => `-d ${n}`).join(" "), names));
  }
  return steps;
}
