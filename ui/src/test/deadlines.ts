// Deadlines for a slow machine (CI may have two busy cores), not speed goals:
// each only costs time when a test fails. A test has 120 s (vite.config.ts) and
// a findBy/waitFor 15 s (setup.ts).

/** For vi.waitFor, whose own default is 1 s. */
export const WAIT = { timeout: 15000 };

/** A child process not ended by then is taken for hung, inside the test's own deadline. */
export const CHILD_DEADLINE_MS = 100_000;
