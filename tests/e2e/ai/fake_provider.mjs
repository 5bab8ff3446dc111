// A loopback stand-in for an OpenAI-compatible service: answers model lists
// and chat completions from a script and records every request.

import http from 'node:http';

export async function startFakeProvider({ models = ['fake-chat'], replies = [] } = {}) {
  const requests = [];
  const queue = [...replies];
  let answered = 0;
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (d) => (body += d));
    req.on('end', () => {
      let json = null;
      try { json = body ? JSON.parse(body) : null; } catch {}
      requests.push({ method: req.method, url: req.url, auth: req.headers.authorization || '', body: json });
      res.setHeader('content-type', 'application/json');
      if (req.method === 'GET' && req.url.endsWith('/models')) {
        res.end(JSON.stringify({ object: 'list', data: models.map((id) => ({ id, object: 'model' })) }));
      } else if (req.method === 'POST' && req.url.endsWith('/chat/completions')) {
        // A scripted reply is a text, or { content, delayMs } for a slow one.
        const next = queue.length ? queue.shift() : 'pong';
        const { content, delayMs = 0 } = typeof next === 'string' ? { content: next } : next;
        const answer = () => res.end(JSON.stringify({ choices: [{ index: 0, message: { role: 'assistant', content }, finish_reason: 'stop' }] }), () => answered++);
        if (delayMs > 0) setTimeout(answer, delayMs);
        else answer();
      } else {
        res.statusCode = 404;
        res.end(JSON.stringify({ error: { message: 'not found' } }));
      }
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    baseUrl: `http://127.0.0.1:${port}/v1`,
    requests,
    /** How many chat replies have been handed to the connection. */
    answered: () => answered,
    push: (reply) => queue.push(reply),
    stop: () => new Promise((resolve) => {
      server.close(resolve);
      server.closeAllConnections();
    }),
  };
}
