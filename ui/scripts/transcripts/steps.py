"""Scenarios for record.sh: what is typed into each fresh shell."""
import json
import sys

# The same framing as the bridge's "run-shell-command".
def framed(cmd):
    return " " + cmd + "; echo '__END__:$?" + cmd.replace("'", "'\\''") + "'\n"

ROOT_LINE = " sudo -p 'SUDO_PW%%PROMPT: ' bash -lc 'echo \"CMD_\"\"EXIT:0\"; exec bash -l' || echo \"CMD_\"\"EXIT:$?\"\n"
ORIGINAL_ROOT_LINE = " sudo bash -lc 'echo \"CMD_EXIT:0\"; exec bash -l'\n"
GO_TO_ROOT = ' cd /; echo "CMD_EXIT:$?"\n'
CURRENT_PATH = ' echo "<path>$(pwd)</path>"; echo "CMD_EXIT:$?"\n'
EXIT = 'exit; echo "CMD_EXIT:$?"\n'

def step(write, wait=800):
    return {"write": write, "waitMs": wait}

if sys.argv[1] == "nopasswd":
    scenarios = [
        {"name": "ls", "steps": [step(framed("ls"))]},
        {"name": "quotes", "steps": [step(framed("echo 'it works'"))]},
        {"name": "tilde-output", "steps": [step(framed("echo home:~x; echo two"))]},
        {"name": "failing-command", "steps": [step(' nosuchcommand; echo "CMD_EXIT:$?"\n')]},
        {"name": "helpers", "steps": [step(CURRENT_PATH), step(GO_TO_ROOT), step(CURRENT_PATH)]},
        {"name": "sudo-nopasswd", "steps": [step(ROOT_LINE, 1500), step(' whoami; echo "CMD_EXIT:$?"\n'), step(EXIT)]},
        {"name": "long-output", "steps": [step(framed("seq 1 4000"), 1500)]},
    ]
else:
    scenarios = [
        {"name": "sudo-password", "steps": [step(ROOT_LINE, 1500), step("\x03", 800)]},
        {"name": "sudo-password-original-line", "steps": [step(ORIGINAL_ROOT_LINE, 1500), step("\x03", 800)]},
    ]
json.dump(scenarios, sys.stdout)
