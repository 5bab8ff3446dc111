// Shapes shared by the workspace page, its hooks and the file browser.

/** One entry of the file browser: an SFTP entry, or a line of the shell listing. */
export interface FileItem {
  name: string;
  isDirectory?: boolean;
  type?: string;
  size?: number;
  path?: string;
  isDir?: boolean;
  modified?: number;
  [key: string]: unknown;
}

/** The answer of `ssh_execute_command`. */
export interface RemoteCommandResult {
  success: boolean;
  output: string;
  stderr: string;
  exitCode: number;
}
