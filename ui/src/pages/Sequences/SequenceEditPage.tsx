// One stored sequence and its steps. "Run Sequence" only walks through the
// steps on screen; it runs nothing.

import { useEffect, useState } from "react";
import { useNavigate, useParams } from "react-router-dom";
import { Button, Card, Empty, Spin, Steps } from "antd";
import { ArrowLeftOutlined, PlayCircleOutlined } from "@ant-design/icons";
import toast from "react-hot-toast";
import { GlassContainer } from "../../components/GlassContainer";
import { DB_NAME, DB_SCHEMA, DB_VERSION } from "../../store/schema";
import { useIndexedDB } from "../../store/useIndexedDB";
import { STORE, isLookupId, sequenceView, stepDescription, type SequenceStep, type SequenceView } from "./sequences";

function CodeBlock({ children }: { children: string }) {
  return (
    <pre className="tw-m-0 tw-mb-1 tw-whitespace-pre-wrap tw-break-all tw-rounded-md tw-bg-black/60 tw-px-3 tw-py-1 tw-font-mono tw-text-xs tw-text-white">
      {children}
    </pre>
  );
}

function StepDetails({ step }: { step: SequenceStep | undefined }) {
  if (!step) return <Empty description="Select a step to view details" />;
  return (
    <div data-step-details>
      <h3 className="tw-m-0 tw-text-lg tw-text-white">{step.title}</h3>
      <p className="tw-text-gray-400">{step.description}</p>
      <h4 className="tw-text-white">Install Commands:</h4>
      {step.installCommands.length === 0 ? (
        <Empty image={Empty.PRESENTED_IMAGE_SIMPLE} />
      ) : (
        step.installCommands.map((c, i) => <CodeBlock key={i}>{c}</CodeBlock>)
      )}
      {step.removeCommand.length > 0 && (
        <>
          <h4 className="tw-text-white">Remove Commands:</h4>
          {step.removeCommand.map((c, i) => (
            <CodeBlock key={i}>{c}</CodeBlock>
          ))}
        </>
      )}
    </div>
  );
}

type Lookup = { state: "loading" } | { state: "missing" } | { state: "found"; sequence: SequenceView };

export function SequenceEditPage() {
  const { id } = useParams();
  const navigate = useNavigate();
  const { db, isLoading, getByKey } = useIndexedDB(DB_NAME, DB_VERSION, DB_SCHEMA);
  const [lookup, setLookup] = useState<Lookup>({ state: "loading" });
  const [position, setPosition] = useState(0);
  const [running, setRunning] = useState(false);

  useEffect(() => {
    // Before the store is open every read answers null: wait for it.
    if (!db && isLoading) return;
    let current = true;
    const notFound = () => {
      toast.error("Sequence not found");
      navigate("/sequences");
    };
    if (!isLookupId(id)) {
      notFound();
      return;
    }
    getByKey(STORE, String(id)).then(
      (record) => {
        if (!current) return;
        if (record === null || record === undefined) notFound();
        else setLookup({ state: "found", sequence: sequenceView(record) });
      },
      (e: unknown) => {
        if (!current) return;
        console.error("Error loading sequence:", e);
        toast.error("Failed to load sequence");
        setLookup({ state: "missing" });
      },
    );
    return () => {
      current = false;
    };
  }, [db, isLoading, getByKey, id, navigate]);

  if (lookup.state === "loading") {
    return (
      <div className="tw-flex tw-h-[16rem] tw-items-center tw-justify-center" data-loading>
        <Spin size="large" />
      </div>
    );
  }
  if (lookup.state === "missing") {
    return (
      <div className="tw-p-6">
        <GlassContainer className="tw-mx-auto tw-max-w-[90rem] tw-text-center">
          <Empty description="Sequence not found" />
          <Button onClick={() => navigate("/sequences")}>Back to Sequences</Button>
        </GlassContainer>
      </div>
    );
  }

  const { sequence } = lookup;
  const steps = sequence.steps;
  const run = () => {
    setRunning(true);
    setPosition(0);
    steps.forEach((step, i) => {
      setPosition(i);
      toast.success(`Step ${i + 1} completed: ${step.title}`);
    });
    setPosition(steps.length);
    setRunning(false);
    toast.success("Sequence completed successfully");
  };

  return (
    <div className="tw-p-6">
      <GlassContainer className="tw-mx-auto tw-max-w-[90rem]">
        <div className="tw-mb-6 tw-flex tw-items-center tw-justify-between tw-gap-3">
          <div className="tw-flex tw-min-w-0 tw-items-center tw-gap-3">
            <Button type="text" aria-label="Back" icon={<ArrowLeftOutlined />} onClick={() => navigate("/sequences")} />
            <h1 className="tw-m-0 tw-truncate tw-text-2xl tw-font-semibold tw-text-white">{sequence.name}</h1>
          </div>
          <Button
            type="primary"
            size="large"
            icon={<PlayCircleOutlined />}
            loading={running}
            disabled={running || steps.length === 0}
            onClick={run}
          >
            Run Sequence
          </Button>
        </div>
        {steps.length === 0 ? (
          <Empty description="No add-ons in this sequence" />
        ) : (
          <div className="tw-grid tw-grid-cols-1 tw-gap-4 md:tw-grid-cols-3">
            <Card title="Sequence Steps" className="md:tw-col-span-1">
              <Steps
                direction="vertical"
                current={position}
                items={steps.map((s) => ({ title: s.title, description: stepDescription(s.description) }))}
              />
            </Card>
            <Card title="Add-on Details" className="md:tw-col-span-2">
              <StepDetails step={steps[position]} />
            </Card>
          </div>
        )}
      </GlassContainer>
    </div>
  );
}

export default SequenceEditPage;
