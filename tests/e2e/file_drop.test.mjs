// Files dragged from another program onto the window reach the page as the
// window:drag-* events with local paths, and the view never navigates to a
// dropped file.
//   node file_drop.test.mjs <fixture binary> <drag source binary>

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { WebDriver, findWindows, homeEnv, makeHome, runTests, sleep, startApp, startXvfb, waitFor } from './lib/harness.mjs';

const [fixture, dragSource] = process.argv.slice(2);
assert.ok(fixture && dragSource, 'usage: file_drop.test.mjs <fixture> <drag source>');

const xvfb = await startXvfb();
const home = makeHome('drop');
const env = homeEnv(home, { DISPLAY: xvfb.display });
const driver = await WebDriver.start(env);
await driver.newSession(fixture);
await waitFor('page', async () => (await driver.exec('return !!window.__fixtureLoaded')) === true);
await driver.run(`window.__drag = [];
  for (const n of ['window:drag-enter', 'window:drag-over', 'window:drag-drop', 'window:drag-leave', 'fixture:drag-marker'])
    await window.__TESSARON_IPC__.listen(n, (e) => window.__drag.push([e.event, e.payload]));`);

const files = [path.join(home.root, 'one file.txt'), path.join(home.root, 'ünï.log')];
for (const f of files) fs.writeFileSync(f, 'x');
const source = startApp(dragSource, files, env);
const sourceSaid = (line) => source.output().stdout.split('\n').filter((l) => l === line).length;
await waitFor('the drag source to draw its window', () => sourceSaid('ready') > 0);

const xdo = (...args) => spawnSync('xdotool', args.map(String), { env });
// Presses on the source (at 900,200), moves along `points`, releases.
async function drag(points) {
  xdo('mousemove', 900, 200);
  await sleep(100);
  xdo('mousedown', 1);
  await sleep(100);
  for (const [x, y] of points) {
    xdo('mousemove', x, y);
    await sleep(40);
  }
  await sleep(200);
  const ended = sourceSaid('drag-end');
  xdo('mouseup', 1);
  // The source hears the drag is over only after the window has taken the drop
  // or seen the pointer go; the page then has the last drag event, and a marker
  // sent through the same channel after it shows that nothing came behind it.
  await waitFor('the drag source to see the drag end', () => sourceSaid('drag-end') > ended);
  await waitFor('the end of the drag', () => driver.exec(
    "return window.__drag.some((e) => e[0] === 'window:drag-drop' || e[0] === 'window:drag-leave');"));
  await driver.run("await window.__TESSARON_IPC__.invoke('emit', {event: 'fixture:drag-marker', count: 1});");
  await waitFor('the marker behind the drag events', () => driver.exec(
    "return window.__drag.some((e) => e[0] === 'fixture:drag-marker');"));
  const events = await driver.exec('const d = window.__drag; window.__drag = []; return d;');
  return events.filter((e) => e[0] !== 'fixture:drag-marker');
}
const path_ = (from, to, steps) => Array.from({ length: steps + 1 }, (_, i) => [Math.round(from + ((to - from) * i) / steps), 200]);

await runTests([
  ['a drop reports enter, over and drop with the local paths', async () => {
    const before = await driver.url();
    const events = await drag([...path_(900, 300, 20), [310, 210]]);
    const names = events.map((e) => e[0]);
    assert.equal(names[0], 'window:drag-enter');
    assert.deepEqual(events[0][1].paths, files);
    assert.ok(names.includes('window:drag-over'));
    const last = events[events.length - 1];
    assert.deepEqual(last, ['window:drag-drop', { paths: files, position: { x: 310, y: 210 } }]);
    assert.ok(!names.includes('window:drag-leave'), 'a drop is not also a leave');
    assert.equal(await driver.url(), before);
    assert.equal(await driver.exec('return !!window.__fixtureLoaded'), true);
  }],

  ['a drag that goes back out reports leave and no drop', async () => {
    const events = await drag([...path_(900, 300, 20), ...path_(300, 900, 20)]);
    const names = events.map((e) => e[0]);
    assert.equal(names[0], 'window:drag-enter');
    assert.deepEqual(events[events.length - 1], ['window:drag-leave', null]);
    assert.ok(!names.includes('window:drag-drop'));
  }],
]);

source.kill();
await driver.stop();
xvfb.stop();
