// Binds one interactive shell (by shell key) to one component.
//
// The binding has one command listener: a later runCommand or runRowCommand
// on the same binding takes over the output of an earlier one. The listener
// stays installed after its command ended. Opening or unmounting removes every
// emitter listener of the key's four reply events, other components' included,
// so each key is used by one binding at a time.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { getSocket, type ShellSize, type SocketFacade, type SocketListener } from "../socket/socketService";
import { shellReplyEvents } from "./keys";
import { CommandOutputCollector, MarkerStatusReader, type ShellChunk } from "./markers";

export interface OpenKeyShellOptions<E = unknown> {
  sessionKey?: string;
  onConnected?: (payload: unknown, extraDetails: E) => void;
  onError?: (payload: unknown, extraDetails: E) => void;
  onRowOutput?: (chunk: ShellChunk, extraDetails: E) => void;
  onClosed?: (payload: unknown, extraDetails: E) => void;
  extraDetails?: E;
  /** The terminal grid to open the shell with; 80 × 24 without it. */
  size?: ShellSize;
}

export interface RunCommandOptions {
  command: string;
  onOutput?: (text: string) => void;
  rowOutput?: (chunk: ShellChunk) => void;
  allowEmptyOutput?: boolean;
}

export interface BufferedDetails<E = unknown> {
  command: string;
  extraDetails: E;
  output: unknown[];
  data: ShellChunk;
}

export interface RunRowCommandOptions<E = unknown> {
  command: string;
  rowOutput?: (chunk: ShellChunk, extraDetails: E) => void;
  extraDetails?: E;
  bufferedOutput?: (details: BufferedDetails<E>, chunk?: ShellChunk) => void;
}

export interface ShellBinding {
  isError: boolean;
  isLoading: boolean;
  isConnected: boolean;
  isClosed: boolean;
  output: string | unknown[];
  openKeyShell: <E = unknown>(options: OpenKeyShellOptions<E>) => void;
  closeKeyShell: (key: string) => void;
  runCommand: (options: RunCommandOptions) => void;
  runRowCommand: <E = unknown>(options: RunRowCommandOptions<E>) => void;
  commandStatus: Record<string, boolean>;
  socket: SocketFacade;
  /** The key the binding is bound to ("" before the first open). */
  getSessionKey: () => string;
}

const noop = () => {};

export function useShell(): ShellBinding {
  const socket = getSocket();
  const [isError, setIsError] = useState(false);
  const [isLoading, setIsLoading] = useState(false);
  const [isConnected, setIsConnected] = useState(false);
  const [isClosed, setIsClosed] = useState(false);
  const [commandStatus, setCommandStatus] = useState<Record<string, boolean>>({});

  const keyRef = useRef("");
  const bufferRef = useRef<string | unknown[]>("");
  const commandListenerRef = useRef<{ name: string; fn: SocketListener } | null>(null);

  const replaceCommandListener = useCallback(
    (fn: SocketListener) => {
      const previous = commandListenerRef.current;
      if (previous) socket.off(previous.name, previous.fn);
      const name = shellReplyEvents(keyRef.current).output;
      commandListenerRef.current = { name, fn };
      socket.on(name, fn);
    },
    [socket],
  );

  const openKeyShell = useCallback(
    <E,>({
      sessionKey = "",
      onConnected = (p: unknown) => console.log("Shell connected:", p),
      onError = noop,
      onRowOutput = noop,
      onClosed = noop,
      extraDetails = null as E,
      size,
    }: OpenKeyShellOptions<E>) => {
      if (!sessionKey) {
        console.error("Session key is not set");
        return;
      }
      keyRef.current = sessionKey;
      setIsLoading(true);
      const names = shellReplyEvents(sessionKey);
      socket.off(names.connected);
      socket.off(names.error);
      socket.off(names.output);
      socket.off(names.closed);
      socket.on(names.connected, (payload: unknown) => {
        setIsConnected(true);
        setIsLoading(false);
        setIsError(false);
        setIsClosed(false);
        onConnected(payload, extraDetails);
      });
      socket.on(names.output, (chunk: ShellChunk) => onRowOutput(chunk, extraDetails));
      socket.on(names.error, (payload: unknown) => {
        console.error("Shell error:", payload);
        setIsError(true);
        setIsLoading(false);
        onError(payload, extraDetails);
      });
      socket.on(names.closed, (payload: unknown) => {
        console.error("Shell closed:", payload);
        setIsClosed(true);
        setIsLoading(false);
        onClosed(payload, extraDetails);
      });
      socket.emit("open-shell", size ? { sessionKey, cols: size.cols, rows: size.rows } : { sessionKey });
    },
    [socket],
  );

  const closeKeyShell = useCallback(
    (key: string) => {
      if (key) socket.emit("close-shell", { sessionKey: key });
    },
    [socket],
  );

  const runCommand = useCallback(
    ({ command, onOutput = noop, rowOutput, allowEmptyOutput = false }: RunCommandOptions) => {
      bufferRef.current = "";
      const sessionKey = keyRef.current;
      if (!sessionKey) {
        console.error("Session key is not set");
        return;
      }
      setIsLoading(true);
      socket.emit("run-shell-command", { command, sessionKey });
      const collector = new CommandOutputCollector(command, allowEmptyOutput);
      replaceCommandListener((chunk: ShellChunk) => {
        if (rowOutput) {
          rowOutput(chunk);
          return;
        }
        const result = collector.feed(chunk);
        bufferRef.current = collector.text;
        if (!result.ended) return;
        setCommandStatus((s) => ({ ...s, [command]: false }));
        if (result.output !== null) onOutput(result.output);
        setIsLoading(false);
      });
      setCommandStatus((s) => ({ ...s, [command]: true }));
    },
    [socket, replaceCommandListener],
  );

  const runRowCommand = useCallback(
    <E,>({ command, rowOutput, extraDetails = null as E, bufferedOutput }: RunRowCommandOptions<E>) => {
      const buffer: unknown[] = [];
      bufferRef.current = buffer;
      const sessionKey = keyRef.current;
      if (!sessionKey) {
        console.error("Session key is not set");
        return;
      }
      socket.emit("run-shell-command-terminal", { command, sessionKey });
      const reader = new MarkerStatusReader();
      replaceCommandListener((chunk: ShellChunk) => {
        if (rowOutput) {
          rowOutput(chunk, extraDetails);
          return;
        }
        const status = reader.feedChunk(chunk);
        if (status === null) return;
        const details: BufferedDetails<E> = { command, extraDetails, output: buffer, data: chunk };
        if (status === 0) bufferedOutput?.(details);
        else bufferedOutput?.(details, chunk);
      });
      setIsLoading(true);
    },
    [socket, replaceCommandListener],
  );

  const getSessionKey = useCallback(() => keyRef.current, []);

  useEffect(
    () => () => {
      const key = keyRef.current;
      if (!key) return;
      const names = shellReplyEvents(key);
      socket.off(names.connected);
      socket.off(names.error);
      socket.off(names.output);
      socket.off(names.closed);
      socket.emit("close-shell", { sessionKey: key });
    },
    [socket],
  );

  const output = bufferRef.current;
  return useMemo(
    () => ({
      isError,
      isLoading,
      isConnected,
      isClosed,
      output,
      openKeyShell,
      closeKeyShell,
      runCommand,
      runRowCommand,
      commandStatus,
      socket,
      getSessionKey,
    }),
    [isError, isLoading, isConnected, isClosed, output, openKeyShell, closeKeyShell, runCommand, runRowCommand,
      commandStatus, socket, getSessionKey],
  );
}
