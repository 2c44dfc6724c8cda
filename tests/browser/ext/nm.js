// Helpers the test page and the service worker expose to the driver (page.evaluate). Each
// resolves, never rejects, with a plain object the driver can read back over CDP.

const now = () => performance.now();

// One request through chrome.runtime.sendNativeMessage (a new host process per call). The
// callback form, so that chrome.runtime.lastError is what the extension would see.
export function send(host, message) {
  return new Promise((resolve) => {
    const t0 = now();
    try {
      chrome.runtime.sendNativeMessage(host, message, (reply) => {
        const ms = now() - t0;
        const err = chrome.runtime.lastError; // only readable inside the callback
        resolve(err ? { ok: false, error: err.message, ms } : { ok: true, reply, ms });
      });
    } catch (e) {
      resolve({ ok: false, thrown: true, error: String((e && e.message) || e), ms: now() - t0 });
    }
  });
}

// One request over a chrome.runtime.connectNative port: resolves with the first answer, or with
// chrome.runtime.lastError's message when the port is disconnected first.
export function connectOnce(host, message, timeoutMs = 10000) {
  return new Promise((resolve) => {
    const t0 = now();
    let port = null;
    const timer = setTimeout(() => { try { port.disconnect(); } catch (_) {} resolve({ ok: false, error: 'timeout', ms: now() - t0 }); }, timeoutMs);
    const finish = (result) => { clearTimeout(timer); resolve({ ...result, ms: now() - t0 }); };
    try {
      port = chrome.runtime.connectNative(host);
      port.onMessage.addListener((reply) => { port.disconnect(); finish({ ok: true, reply }); });
      port.onDisconnect.addListener(() => {
        const err = chrome.runtime.lastError; // only readable inside the listener
        finish({ ok: false, error: err ? err.message : 'disconnected without an error' });
      });
      port.postMessage(message);
    } catch (e) {
      finish({ ok: false, thrown: true, error: String((e && e.message) || e) });
    }
  });
}

// Deterministic bytes (xorshift32), so the driver can tell a placed file from any other.
export function videoBytes(size, seed) {
  const bytes = new Uint8Array(size);
  let x = seed >>> 0 || 1;
  for (let i = 0; i < size; i++) {
    x ^= x << 13; x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5; x >>>= 0;
    bytes[i] = x & 0xff;
  }
  return bytes;
}

function base64(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000)
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

async function sha256Hex(bytes) {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  return Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
}

// The streamed Telegram receive over one chrome.runtime.connectNative port, as the extension
// runs it: the request, then one chunk frame of chunkSize bytes (the last one the rest) posted
// only after the previous answer arrived, then {"Finish": true}. With stopAfter set, the port
// is disconnected once that many chunks have been answered. An error answer ends the exchange.
// Resolves with every answer in order, the frames sent, the video's size and SHA-256, and how
// the port ended.
export async function receiveStream(host, request, { seed = 1, chunkSize = 524288, stopAfter = null, timeoutMs = 60000 } = {}) {
  const video = videoBytes(request.TotalBytes, seed);
  const sha256 = await sha256Hex(video);
  const chunks = Math.ceil(video.length / chunkSize);
  return new Promise((resolve) => {
    const answers = [], sent = [];
    const t0 = now();
    let next = 0; // the next chunk to post
    let finished = false, port = null;
    const finish = (how, extra = {}) => {
      if (finished) return;
      finished = true;
      clearTimeout(timer);
      resolve({ answers, sent, size: video.length, sha256, chunks, how, ms: now() - t0, ...extra });
    };
    const post = (message, label) => {
      sent.push(label);
      try { port.postMessage(message); } catch (e) { finish('thrown', { error: String((e && e.message) || e) }); }
    };
    const hangUp = (how) => { try { port.disconnect(); } catch (_) {} finish(how); }; // no onDisconnect for our own side
    const timer = setTimeout(() => hangUp('timeout'), timeoutMs);
    try {
      port = chrome.runtime.connectNative(host);
    } catch (e) {
      finish('thrown', { error: String((e && e.message) || e) });
      return;
    }
    port.onMessage.addListener((answer) => {
      answers.push(answer);
      if (answer && 'error' in answer) return hangUp('error answer');
      if (stopAfter !== null && next === stopAfter) return hangUp('disconnected by the extension');
      if (next < chunks) {
        const bytes = video.subarray(next * chunkSize, Math.min(video.length, (next + 1) * chunkSize));
        next += 1;
        post({ Chunk: base64(bytes), Abort: false, Finish: false }, `chunk ${next}/${chunks} (${bytes.length} bytes)`);
      } else if (sent[sent.length - 1] !== 'Finish') {
        post({ Finish: true }, 'Finish');
      } else {
        hangUp('done');
      }
    });
    port.onDisconnect.addListener(() => {
      const err = chrome.runtime.lastError;
      finish('disconnected by the host', { error: err ? err.message : null });
    });
    post(request, 'request');
  });
}

// Round trips of one request through sendNativeMessage, the hosts taking turns call by call so
// that both see the same machine. warmup calls each are made first and not timed. Every reply
// is compared with the first one of its host; differing ones are counted.
export async function sendRounds(hosts, message, { rounds = 50, warmup = 5 } = {}) {
  const result = {};
  for (const host of hosts) result[host] = { times: [], first: null, differing: 0, errors: [] };
  for (let i = 0; i < warmup + rounds; i++) {
    for (const host of hosts) {
      const r = await send(host, message);
      const slot = result[host];
      if (!r.ok) { slot.errors.push(r.error); continue; }
      const text = JSON.stringify(r.reply);
      if (slot.first === null) slot.first = text;
      else if (text !== slot.first) slot.differing += 1;
      if (i >= warmup) slot.times.push(r.ms);
    }
  }
  return result;
}

export const api = { send, connectOnce, receiveStream, sendRounds, id: () => chrome.runtime.id };
