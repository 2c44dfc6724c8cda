// The URL policy checked against a WHATWG URL parser, the one that serializes the tab URLs the
// extension hands over. A seeded generator writes URLs as people and pages type them (random
// hosts, the refused services among them, every printable ASCII character, broken "%" escapes,
// non-ASCII, backslashes, extra "#" and "?", user information); the parser under test (Node's
// URL, or Chromium's in the browser suite) serializes each; url-verdict answers the policy for
// every serialized http(s) form; and each answer must equal the verdict worked out here from
// the parsed URL's own parts.
import { spawnSync } from 'node:child_process';

export const notWeb = 'Only HTTP and HTTPS video URLs are supported.';
export const youTube = 'YouTube downloads are unavailable.';
export const telegram = 'Use the Telegram download button for this video.';

// The policy's host table, written out here on purpose: the oracle pins it.
const refusedVideoDomains = [
  'youtube.com', 'youtu.be', 'youtube-nocookie.com', 'googlevideo.com',
  'youtubekids.com', 'youtube.googleapis.com',
];
const telegramWebHost = 'web.telegram.org';
const telegramStreamPrefix = Buffer.from('/k/stream/');

// ------------------------------------------------------------------------------ generator
// mulberry32: small, seeded, the same sequence everywhere.
function randomSource(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const below = (n) => Math.floor(next() * n);
  return { chance: (p) => next() < p, below, pick: (list) => list[below(list.length)] };
}

const printable = Array.from({ length: 0x7f - 0x20 }, (_, i) => String.fromCharCode(0x20 + i));
const plain = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~';
const escapes = ['%', '%2', '%zz', '%2z', '%g1', '%%', '%41', '%2F', '%2f', '%7B', '%25', '%00', '%C3%A9', '%2e'];
const nonASCII = ['é', '動画', '\u0085', '\u00a0', '\u200b', '\ud83d\ude00', '\u00ff'];
const controls = ['\t', '\n', '\r', '\x00', '\x01', '\x1f', '\x7f'];
const structural = ['\\', '#', '?', '/', '@', ':', '[', ']', '..', '.'];

function someText(r, max) {
  let s = '';
  for (let n = r.below(max + 1); n > 0; n--) {
    const x = r.below(100);
    if (x < 50) s += r.pick(plain);
    else if (x < 80) s += r.pick(printable);
    else if (x < 88) s += r.pick(escapes);
    else if (x < 93) s += r.pick(structural);
    else if (x < 97) s += r.pick(nonASCII);
    else s += r.pick(controls);
  }
  return s;
}

const namedHosts = [
  'example.com', 'www.example.org', 'a-b.c0.example', 'localhost', 'www.bilibili.com', 'www.douyin.com', 'x.com',
  'youtube.com', 'www.youtube.com', 'm.youtube.com', 'music.youtube.com', 'youtu.be', 'youtube-nocookie.com',
  'www.youtube-nocookie.com', 'rr3---sn-a5m7ln7s.googlevideo.com', 'googlevideo.com', 'youtubekids.com',
  'www.youtubekids.com', 'youtube.googleapis.com', 'googleapis.com', 'www.googleapis.com', 'notyoutube.com',
  'youtube.com.example', 'youtube.co', 'youtu.be.example', 'xyoutubekids.com',
  'web.telegram.org', 'web.telegram.org', 'web.telegram.org', 'sub.web.telegram.org', 'xweb.telegram.org',
  'telegram.org', 't.me',
  // Written otherwise, turned into names by the parser: escapes, non-ASCII, number forms.
  '%79outube.com', 'www.youtube%2Ecom', 'web.telegram%2eorg', 'b\u00fccher.example', 'xn--bcher-kva.example',
  'YouTube\u3002com', 'ｙｏｕｔｕｂｅ.com',
  // Names no DNS name can have, which some parsers still keep (or escape).
  'a*b.example', 'a{b}.example', 'a"b.example', 'a`b.example', 'a_b.example', "a'b.example", 'a!b$c.example',
];
const ipHosts = [
  '192.0.2.1', '127.0.0.1', '0x7f.1', '127.1', '3232235521', '0300.0250.0.1', '[::1]', '[2001:DB8::A]',
  '[::ffff:192.0.2.1]', '[0:0:0:0:0:0:0:1]', '[fe80::1]', '[1:2:3:4:5:6:7:8]',
];
const telegramPaths = [
  '/k/stream/', '/k/%73tream/', '/k%2Fstream%2F', '/K/stream/', '/k/stream', '/k\\stream\\', '/k/stream%2',
  '/k/./stream/', '/k/x/../stream/', '/k/%2e/stream/', '/k/stream/%', '/k/stream%zz/', '//k/stream/',
];

function someHost(r) {
  if (r.chance(0.12)) return r.pick(ipHosts);
  let host;
  if (r.chance(0.8)) {
    host = r.pick(namedHosts);
  } else {
    const labels = [];
    for (let n = 1 + r.below(3); n > 0; n--) {
      let label = '';
      for (let k = 1 + r.below(8); k > 0; k--) label += r.pick('abcdefghijklmnopqrstuvwxyz0123456789-');
      labels.push(label);
    }
    host = labels.join('.');
  }
  if (r.chance(0.15)) host = r.pick(['www.', 'm.', 'a.b.', 'WWW.']) + host;
  if (r.chance(0.25)) host = [...host].map((c) => (r.chance(0.5) ? c.toUpperCase() : c)).join('');
  if (r.chance(0.15)) host += '.';
  if (r.chance(0.03)) host += '..';
  return host;
}

// One URL as it might be typed or linked.
function someURL(r) {
  const x = r.below(100);
  const scheme = x < 55 ? 'https' : x < 72 ? 'http' : x < 82 ? r.pick(['HTTPS', 'hTtP', 'Http'])
    : r.pick(['ftp', 'file', 'ws', 'wss', 'data', 'javascript', 'blob', 'mailto', 'chrome-extension', 'httpx', 'https+x', 'about']);
  const separator = r.chance(0.88) ? '://' : r.pick([':', ':/', ':\\\\', ':///', ':/\\', ':\\/']);
  const userInfo = r.chance(0.88) ? '' : r.pick(['user@', 'user:pw@', '@', ':@', 'a@b@', 'us%zzer@', 'a b@', ':pw@']);
  const host = someHost(r);
  const port = r.chance(0.75) ? '' : `:${r.pick(['443', '80', '8080', '0443', '', '65535', '1', '99999', 'x'])}`;
  let pathPart = '';
  if (/telegram/i.test(host) && r.chance(0.75)) pathPart = r.pick(telegramPaths);
  for (let n = r.below(4); n > 0; n--) pathPart += `/${someText(r, 10)}`;
  if (pathPart === '' && r.chance(0.5)) pathPart = '/';
  const query = r.chance(0.5) ? `?${someText(r, 16)}` : '';
  const fragment = r.chance(0.4) ? `#${someText(r, 12)}` : '';
  let url = scheme + separator + userInfo + host + port + pathPart + query + fragment;
  // Mutations: a few characters dropped in, mostly after the host, now and then anywhere.
  if (r.chance(0.3)) {
    const from = r.chance(0.85) ? (scheme + separator + userInfo + host + port).length : 0;
    for (let n = 1 + r.below(3); n > 0; n--) {
      const at = from + r.below(url.length - from + 1);
      const c = r.chance(0.8) ? r.pick(printable) : r.pick([...nonASCII, ...controls, ...escapes]);
      url = url.slice(0, at) + c + url.slice(at);
    }
  }
  return url;
}

// Shapes seen in real tabs, then `count` generated ones; the same list for the same seed.
export function generateInputs(seed, count) {
  const inputs = [
    'https://example.com/watch?filter[a]=1',
    'https://example.com/v?list=[1,2]&o={k}',
    'https://example.org/foo%2zbar',
    'https://www.bilibili.com/video/BV1xx?spm_id_from=333.1007.tianma.1-1-1.click&vd_source=[x]',
    'https://www.youtube.com/watch?v=x&list=[1]#t={2}',
    'https://web.telegram.org/k/stream/%7B%22dcId%22%3A2%7D?a=[1]#x#y',
    'https://web.telegram.org/k/stream/[x]%zz',
    'https://example.com/p[]{}|^`\\q?a[]{}|^`\'"<>\\#f[]{}|^`<>" \\#x',
    'https://example.com/%?%2#%zz',
  ];
  const r = randomSource(seed);
  for (let i = 0; i < count; i++) inputs.push(someURL(r));
  return inputs;
}

// ------------------------------------------------------------------------------ expectations
// The parts of a parsed URL that the policy reads, as plain data (also from a browser page).
export function partsOf(url) {
  const { href, protocol, username, password, hostname, port, pathname, search, hash } = url;
  return { href, protocol, username, password, hostname, port, pathname, search, hash };
}

// "%" and two hex digits decoded to their byte; any other "%" kept as it is.
function decodePath(text) {
  const bytes = Buffer.from(text, 'utf8');
  const out = [];
  const hexDigit = (b) => (b >= 0x30 && b <= 0x39) || (b >= 0x41 && b <= 0x46) || (b >= 0x61 && b <= 0x66);
  for (let i = 0; i < bytes.length; i++) {
    if (bytes[i] === 0x25 && i + 2 < bytes.length && hexDigit(bytes[i + 1]) && hexDigit(bytes[i + 2])) {
      out.push(parseInt(String.fromCharCode(bytes[i + 1], bytes[i + 2]), 16));
      i += 2;
    } else {
      out.push(bytes[i]);
    }
  }
  return Buffer.from(out);
}

const hex = (text) => Buffer.from(text, 'utf8').toString('hex');

// What videoURL must answer for the serialized form of a parsed URL: "refused\t<message>", or
// for an accepted one the line url-verdict writes, with the parts it must have read.
export function expectedLine(parts) {
  const refused = (message) => `refused\t${message}`;
  if (parts.protocol !== 'http:' && parts.protocol !== 'https:') return refused(notWeb);
  if (parts.username !== '' || parts.password !== '') return refused(notWeb);
  let host = parts.hostname;
  const literal = host.startsWith('[');
  if (literal) host = host.slice(1, -1);
  if (host === '') return refused(notWeb);
  // A host that no DNS name can have: "%" (how Chromium writes "*"), '"', "`", "{", "}".
  if (!literal && !/^[A-Za-z0-9\-._~!$&'()*+,;=]+$/.test(host)) return refused(notWeb);
  host = host.toLowerCase();
  if (host.endsWith('.')) host = host.slice(0, -1);
  if (refusedVideoDomains.some((d) => host === d || host.endsWith(`.${d}`))) return refused(youTube);
  const path = decodePath(parts.pathname);
  if (host === telegramWebHost && path.subarray(0, telegramStreamPrefix.length).equals(telegramStreamPrefix)) {
    return refused(telegram);
  }
  return ['accepted', host, parts.port, path.toString('hex'), hex(parts.search.replace(/^\?/, '')),
    hex(parts.hash.replace(/^#/, ''))].join('\t');
}

// ------------------------------------------------------------------------------ the comparison
// Hands every href to url-verdict in one run and compares its lines with the expected ones.
// parsed: [{input, parts}] (parts null where the parser refused the input).
export function compareWithHost(program, parsed) {
  const cases = parsed.filter((p) => p.parts !== null);
  const run = spawnSync(program, [], {
    input: cases.map((c) => `${c.parts.href}\n`).join(''), encoding: 'utf8', maxBuffer: 1 << 28,
  });
  if (run.status !== 0) return { error: `${program} ended with ${run.status ?? run.signal}: ${run.stderr}` };
  const lines = run.stdout.split('\n').slice(0, -1);
  if (lines.length !== cases.length) return { error: `${lines.length} answers for ${cases.length} URLs` };
  const counts = { accepted: 0, [notWeb]: 0, [youTube]: 0, [telegram]: 0 };
  const wrong = [];
  cases.forEach((c, i) => {
    const want = expectedLine(c.parts);
    const verdict = want.startsWith('accepted') ? 'accepted' : want.slice('refused\t'.length);
    counts[verdict]++;
    if (lines[i] !== want) wrong.push({ input: c.input, href: c.parts.href, want, got: lines[i] });
  });
  // Browser shapes that the old parser refused, accepted here: the run must hold many of them.
  const shapes = {
    rawBrackets: cases.filter((c) => /[[\]]/.test(c.parts.pathname + c.parts.search)).length,
    rawBraceBarCaret: cases.filter((c) => /[{}|^`]/.test(c.parts.search + c.parts.hash)).length,
    loneEscape: cases.filter((c) => /%(?![0-9A-Fa-f]{2})/.test(c.parts.pathname + c.parts.search + c.parts.hash)).length,
    moreHashOrBackslash: cases.filter((c) => /[#\\]/.test(c.parts.hash)).length,
  };
  return { urls: cases.length, unparsed: parsed.length - cases.length, counts, shapes, wrong };
}

// One line for a report; ok only when every answer matched and every verdict and shape was seen
// often enough for the run to mean something.
export function summarize(result, atLeast = 50) {
  if (result.error) return { ok: false, line: result.error };
  const c = result.counts;
  const enough = Object.values(c).every((n) => n >= atLeast) && Object.values(result.shapes).every((n) => n >= atLeast);
  const line = `${result.urls} URLs (${result.unparsed} inputs refused by the parser): ${c.accepted} accepted, `
    + `${c[notWeb]} not web, ${c[youTube]} YouTube, ${c[telegram]} Telegram streams; shapes ${JSON.stringify(result.shapes)}; `
    + `${result.wrong.length} answered wrongly`;
  return { ok: result.wrong.length === 0 && enough, line: enough ? line : `${line}; too few of some kind` };
}
