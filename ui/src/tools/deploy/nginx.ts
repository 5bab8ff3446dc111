// The two domain steps of a deployment: an Nginx server block proxying the
// names to the application's port, and certificates for the names.
import { q } from "../../shell/shellWord";
import type { DeploymentStep } from "./steps";

const SERVER_NAME = /^[A-Za-z0-9.-]+$/;

/** The server names of the domain entries: each name, then its www form unless an entry is exactly that. */
export function serverNames(domains: readonly string[]): string[] {
  const names: string[] = [];
  for (const entry of domains) {
    const name = entry.replaceAll("https://", "").replaceAll("http://", "").replaceAll("www.", "").split("/")[0].split("?")[0];
    if (!SERVER_NAME.test(name)) throw new Error(`Invalid domain: ${entry}`);
    names.push(name);
    if (!domains.includes(`www.${name}`)) names.push(`www.${name}`);
  }
  return names;
}

export function nginxServerBlock(names: string, port: number | string): string {
  return [
    "",
    "  ",
    `# Nginx configuration for ${names}`,
    "server {",
    `    server_name ${names};`,
    "",
    "    location / {",
    `        proxy_pass http://localhost:${port};`,
    "        proxy_http_version 1.1;",
    "        proxy_set_header Upgrade $http_upgrade;",
    "        proxy_set_header Connection 'upgrade';",
    "        proxy_set_header Host $host;",
    "        proxy_cache_bypass $http_upgrade;",
    "    }",
    "",
    "    listen 80;",
    "}",
  ].join("\n");
}

export const NGINX_SITE_FILE = "/etc/nginx/sites-available/default";

/** Appends the server block to the site file, unless a block for these names is already there. */
export function makeNginxConfigStep(names: string, port: number | string, siteFile: string = NGINX_SITE_FILE): DeploymentStep {
  const marker = `# Nginx configuration for ${names}`;
  const script =
    `grep -qxF ${q(marker)} ${q(siteFile)} 2>/dev/null && exit 0\n` +
    `cat >> ${q(siteFile)} <<'EOL'\n${nginxServerBlock(names, port)}\nEOL`;
  return {
    id: `nginx-config-${names}`,
    title: `Nginx Configuration for ${names}`,
    command: `sudo -n bash -l -c ${q(script)}`,
    status: "pending",
    icon: "nginx",
  };
}

export function makeCertificateStep(args: string, names: readonly string[] = []): DeploymentStep {
  const quoted = names.length ? names.map((n) => `-d ${q(n)}`).join(" ") : args;
  return {
    id: `issue-certificate-${args}`,
    title: `Issue Certificate for ${args}`,
    command: `sudo -n certbot --nginx --non-interactive --agree-tos --register-unsafely-without-email ${quoted}`,
    status: "pending",
    icon: "certificate",
  };
}
