// Answers of the core's SSH client and key commands, as the wizard reads them.

export interface SshStatus {
  installed: boolean;
  path?: string;
  version?: string;
  platform?: string;
  error?: string;
}

export interface SshKeyInfo {
  type: string;
  size: string;
  created: string;
  path?: string;
  privateKeyPath: string;
  publicKeyPath: string;
  hasPublicKey?: boolean;
  publicKeyContent: string;
}

export interface SshKeyList {
  hasKeys?: boolean;
  keys?: SshKeyInfo[];
  sshDir?: string;
}

export function hasKeys(list: SshKeyList | null | undefined): boolean {
  return !!list && Array.isArray(list.keys) && list.keys.length > 0;
}

/**
 * The local date of a key's creation time (milliseconds since 1970 as digits).
 * The core answers the empty text when it could not read the time: that is
 * shown as unknown, not as 1 January 1970.
 */
export function createdDate(created: string | undefined): string {
  if (!created || !/^\d+$/.test(created)) return "Unknown";
  return new Date(Number(created)).toLocaleDateString();
}
