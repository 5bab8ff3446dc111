// What the set-up wizard tells a user without an SSH client, per operating system.

export interface InstallMethod {
  name: string;
  description: string;
  steps: string[];
  downloadUrl?: string;
}

export interface InstallGuide {
  platform: string;
  methods: InstallMethod[];
}

export const WINDOWS_OPENSSH_URL =
  "https://learn.microsoft.com/en-us/windows-server/administration/openssh/openssh_install_firstuse";

const GUIDES: Record<"linux" | "mac" | "windows", InstallGuide> = {
  linux: {
    platform: "Linux",
    methods: [
      {
        name: "Package Manager",
        description: "Install OpenSSH client using your package manager.",
        steps: [
          "Ubuntu/Debian: sudo apt-get install openssh-client",
          "Fedora: sudo dnf install openssh-clients",
          "Arch: sudo pacman -S openssh",
        ],
      },
    ],
  },
  mac: {
    platform: "macOS",
    methods: [
      {
        name: "Pre-installed",
        description: "SSH is pre-installed on macOS.",
        steps: ["Open Terminal", "Verify installation: ssh -V"],
      },
    ],
  },
  windows: {
    platform: "Windows",
    methods: [
      {
        name: "Windows Settings",
        description: "Enable OpenSSH Client in Windows Features.",
        steps: [
          "Open Settings > Apps > Optional features",
          'Scan for "OpenSSH Client" and install it',
          "Open PowerShell and verify: ssh -V",
        ],
        downloadUrl: WINDOWS_OPENSSH_URL,
      },
    ],
  },
};

/** The guide for the web view's platform text: "mac" first, then "win", else Linux. */
export function installGuideFor(platform: string): InstallGuide {
  const p = (platform || "").toLowerCase();
  if (p.includes("mac")) return GUIDES.mac;
  if (p.includes("win")) return GUIDES.windows;
  return GUIDES.linux;
}
