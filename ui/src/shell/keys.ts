/** The names of the interactive shells the pages open. */
export const ShellSessionKeys = {
  FILE_MANAGER: "file-manager",
  INSTALLED_APPLICATIONS: "installed-applications",
  ROOT_SHELL: "root-shell",
  CONSOLE: "console",
  TERMINAL: "terminal",
  CERT_BOT: "certbot",
  NGINX_SHELL: "nginx-shell",
  BACKUP: "backup",
  RC_CLONE_TERMINAL: "rclone-terminal",
  ALL_JOBS_TERMINAL: "all-jobs-terminal",
  RUNNING_TERMINAL_PROGRESS: "running-terminal-progress",
} as const;

export type ShellSessionKey = (typeof ShellSessionKeys)[keyof typeof ShellSessionKeys];

/** The four reply events of one shell key. */
export function shellReplyEvents(key: string) {
  return {
    connected: `${key}-shell-connected`,
    error: `${key}-shell-error`,
    output: `${key}-shell-output`,
    closed: `${key}-shell-closed`,
  } as const;
}
