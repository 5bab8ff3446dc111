// The dialog that types a deployment's steps into the "file-manager" shell and
// shows their progress and the shell's output. It cannot be closed while a
// step runs; Abort (Ctrl-C) ends a step whose end never comes.
import { useEffect, useRef, useState } from "react";
import { Button, Card, Col, Modal, Row } from "antd";
import type { ShellBinding, ShellChunk } from "../../frame";
import { writeToShell } from "../../shell/helpers";
import { TerminalPanel } from "../../terminal/TerminalPanel";
import type { TerminalWrap } from "../../terminal/terminalWrap";
import { DeploymentRun, type RunState } from "./deploymentRun";
import { DeploymentStepList } from "./DeploymentStepList";
import type { DeploymentStep } from "./steps";

export interface DeploymentProgressProps<V = unknown> {
  visible: boolean;
  deploymentSteps: DeploymentStep[];
  onComplete: (success: boolean, appData: V) => void;
  onCancel: () => void;
  appData: V;
  fileManagerShell: ShellBinding;
}

const IDLE: RunState = { steps: [], ready: false, deploying: false, complete: false, success: false };

/** Runs the list while `visible` is true; a new opening starts a new run. */
function useDeploymentRun(
  visible: boolean,
  steps: DeploymentStep[],
  shell: ShellBinding,
  termRef: React.MutableRefObject<TerminalWrap | null>,
) {
  const [state, setState] = useState<RunState>(IDLE);
  const runRef = useRef<DeploymentRun | null>(null);
  const shellRef = useRef(shell);
  shellRef.current = shell;
  const stepsRef = useRef(steps);
  stepsRef.current = steps;

  useEffect(() => {
    if (!visible) {
      setState(IDLE);
      return;
    }
    const run = new DeploymentRun({
      write: (text, onChunk) =>
        shellRef.current.runRowCommand({ command: text, rowOutput: (chunk: ShellChunk) => onChunk(chunk) }),
      interrupt: (text) => writeToShell(shellRef.current, text),
      log: (raw) => termRef.current?.write(raw),
      onChange: setState,
    });
    runRef.current = run;
    run.start(stepsRef.current);
    return () => {
      run.dispose();
      if (runRef.current === run) runRef.current = null;
    };
  }, [visible, termRef]);

  return { state, abort: () => runRef.current?.abort() };
}

export function DeploymentProgress<V>(props: DeploymentProgressProps<V>) {
  const { visible, deploymentSteps, onComplete, onCancel, appData, fileManagerShell } = props;
  const termRef = useRef<TerminalWrap | null>(null);
  const [reset, setReset] = useState(false);
  const { state, abort } = useDeploymentRun(visible, deploymentSteps, fileManagerShell, termRef);
  const { deploying, complete, success } = state;

  let footer: React.ReactNode = null;
  if (deploying) {
    footer = (
      <Button danger onClick={abort}>
        Abort
      </Button>
    );
  } else if (complete) {
    footer = (
      <Button type="primary" onClick={() => onComplete(success, appData)}>
        Close
      </Button>
    );
  } else {
    footer = <Button onClick={onCancel}>Cancel</Button>;
  }

  return (
    <Modal
      open={visible}
      title="Deployment Progress"
      width={1000}
      closable={!deploying}
      maskClosable={!deploying}
      keyboard={!deploying}
      onCancel={() => {
        if (!deploying) onCancel();
      }}
      footer={footer}
      destroyOnHidden
    >
      <Row gutter={16} data-testid="deployment-progress">
        <Col span={7}>
          <Card className="glass-card" title="Deployment Steps" styles={{ body: { padding: 16 } }}>
            <DeploymentStepList steps={state.steps} ready={state.ready} complete={complete} success={success} />
          </Card>
        </Col>
        <Col span={17}>
          <Card className="glass-card" title="Deployment Logs" styles={{ body: { padding: 8 } }}>
            <div className="tw-h-[440px]">
              <TerminalPanel
                consoleShell={fileManagerShell}
                reset={reset}
                setReset={setReset}
                parentTerm={termRef}
                isActive={visible}
              />
            </div>
          </Card>
        </Col>
      </Row>
    </Modal>
  );
}
