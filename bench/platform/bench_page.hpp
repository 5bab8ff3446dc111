#pragma once
// The page both benchmark programs load. Its first script reports "ready";
// after a pause (the driver samples memory then) it runs 100 warm-up and
// 1,000 timed sequential calls, then event bursts where the channel has
// events, then "done". The core timestamps each arrival: with sequential
// calls the gap between arrivals is one round trip (performance.now() has
// only 1 ms resolution in this WebKit).

namespace bench {

inline constexpr const char* kPageHtml = R"html(<!doctype html>
<html><head><meta charset=utf-8><title>bench</title>
<script src="./bench.js"></script></head><body><p>bench</p></body></html>)html";

inline constexpr const char* kPageScript = R"js(
(() => {
  const ours = window.__TESSARON_IPC__;
  const bare = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.echo;
  const call = ours ? (name, args) => ours.invoke(name, args || {})
                    : (name, args) => bare.postMessage(JSON.stringify({cmd: name, args: args || {}}));
  call('ready');
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  (async () => {
    await sleep(2500);
    for (let i = 0; i < 100; i++) await call('warm', {i});
    for (let i = 0; i < 1000; i++) await call('ping', {i});
    await call('pings_done');
    if (ours) {
      for (const [count, bytes] of [[20000, 64], [1000, 65536]]) {
        let got = 0, inOrder = true;
        await new Promise(async (resolve) => {
          const un = await ours.listen('bench:burst', (e) => {
            if (e.payload.i !== got) inOrder = false;
            if (++got === count) { un(); resolve(); }
          });
          call('burst', {count, bytes});
        });
        await call('burst_done', {count, bytes, inOrder});
      }
    }
    await call('done');
  })();
})();
)js";

}  // namespace bench
