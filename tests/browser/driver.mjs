#!/usr/bin/env node
// Drives tavolin-host through Debian's Chromium: a headless browser loads the test extension
// (ext/), whose page talks to the host through chrome.runtime.sendNativeMessage and
// chrome.runtime.connectNative, and the driver reads the results over CDP with playwright-core.
// Started by run.sh, which builds the host and sets the environment below.
//
//   node driver.mjs                 the checks; one line per check, exit status 0 only if all pass
//   node driver.mjs --bench [--calls N] [--warmup N]
//                                   statusBatch for 250 jobs, tavolin-host against a do-nothing host
//
// Environment:
//   WORK       a new, empty throwaway folder (run.sh removes it afterwards)
//   EXT_DIR    the unpacked test extension; EXT_ID its ID (from the manifest's key)
//   ORIGINS    the three allowed origins the host was built with, space-separated, ours first
//   HOST       the host for the checks (tavolin-host-fakes)
//   HOST_VERSION  the version the host reports; SOURCE_DIR the repository
//   URL_VERDICT   the URL policy's test program (tests/url_oracle), for the URL oracle check
//   FAULTS     1: the fault checks as well, with INSTALL_HOST (tavolin-host, whose install mode
//              makes the installation) and NM (tavolin-nm, whose doctor is compared)
//   PW_DIR     a folder whose node_modules holds playwright-core
//   CHROMIUM   the browser (default /usr/bin/chromium)
// and for --bench: BENCH_HOST (tavolin-host), DO_NOTHING (the do-nothing host), FIXTURE (the
// folder that bench/status_batch/fixture.py filled).
import { spawn, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { setTimeout as sleep } from 'node:timers/promises';
import { videoBytes } from './ext/nm.js';
import { compareWithHost, generateInputs, summarize } from '../url_oracle/oracle.mjs';

const argv = process.argv.slice(2);
const BENCH = argv.includes('--bench');
const option = (name, fallback) => {
  const at = argv.indexOf(name);
  if (at < 0) return fallback;
  const value = Number(argv[at + 1]);
  if (!Number.isInteger(value) || value < 1) fail(`${name} needs a positive whole number`);
  return value;
};
function fail(text) { console.error(`driver: ${text}`); process.exit(2); }
function must(name) { const v = process.env[name]; if (!v) fail(`${name} is not set (run it through run.sh)`); return v; }

const WORK = must('WORK');
const EXT_DIR = must('EXT_DIR');
const EXT_ID = must('EXT_ID');
const ORIGINS = must('ORIGINS').split(' ');
const ORIGIN = `chrome-extension://${EXT_ID}/`;
const PW_DIR = must('PW_DIR');
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
// The yt-dlp the checks run: Debian's unless YT_DLP names another (the current one, say).
const YT_DLP = process.env.YT_DLP || '/usr/bin/yt-dlp';
const HOST_NAME = 'com.tavolin.video_downloader_macos'; // the name the installer registers
const UDD = path.join(WORK, 'profile');
const CHROMIUM_LOG = path.join(WORK, 'chromium.stderr.log');

// ------------------------------------------------------------------------------ reporting
let passed = 0, failed = 0;
function check(name, ok, detail) {
  if (ok) passed++; else failed++;
  // What was seen is shown for a failed check only.
  const text = ok || detail === undefined ? '' : `  (${typeof detail === 'string' ? detail : JSON.stringify(detail)})`;
  console.log(`${ok ? 'PASS' : 'FAIL'}  ${name}${text}`);
  return ok;
}
// Replies arrive parsed; comparing their JSON text also compares the order of the members.
const text = (value) => JSON.stringify(value);
const same = (actual, expected) => text(actual) === text(expected);
const differ = (actual, expected) => ({ got: actual, want: expected });
const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');
const sha256File = (file) => sha256(fs.readFileSync(file));
const entries = (folder) => (fs.existsSync(folder) ? fs.readdirSync(folder).sort() : null);
const ms = (x) => Math.round(x);

// ------------------------------------------------------------------------------ processes
// Every process that runs with our throwaway HOME: the browser's, the hosts it started, their
// workers and the downloaders those run. Read from /proc.
function processesWithHome(home) {
  const found = [];
  const mark = `HOME=${home}\0`;
  for (const pid of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(pid) || +pid === process.pid) continue;
    try {
      const env = fs.readFileSync(`/proc/${pid}/environ`, 'latin1');
      if (!env.startsWith(mark) && !env.includes(`\0${mark}`)) continue;
      const args = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean);
      let exe = '';
      try { exe = fs.readlinkSync(`/proc/${pid}/exe`); } catch (_) {}
      const state = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /, '')[0];
      if (state !== 'Z') found.push({ pid: +pid, exe, args });
    } catch (_) { /* gone, or not readable */ }
  }
  return found;
}
const processGroupOf = (pid) => {
  try { return Number(fs.readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /, '').split(' ')[2]); } catch (_) { return null; }
};
const alive = (pid) => {
  try { return fs.readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /, '')[0] !== 'Z'; } catch (_) { return false; }
};
async function waitGone(pid, limitMs) {
  const t0 = performance.now();
  while (alive(pid) && performance.now() - t0 < limitMs) await sleep(5);
  return { gone: !alive(pid), ms: performance.now() - t0 };
}

// ------------------------------------------------------------------------------ browser
let browserProcess = null;
// The browser with its profile in udd, where it reads host manifests from udd/NativeMessagingHosts.
async function startBrowser(env, udd = UDD) {
  const flags = [
    '--headless=new', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--no-default-browser-check', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', `--user-data-dir=${udd}`, `--load-extension=${EXT_DIR}`,
    `--disable-extensions-except=${EXT_DIR}`, '--remote-debugging-port=0', 'about:blank',
  ];
  const log = fs.openSync(CHROMIUM_LOG, 'w');
  // A process group of its own: one signal to -pid reaches every helper process of the browser.
  const proc = spawn(CHROMIUM, flags, { detached: true, stdio: ['ignore', log, log], env });
  fs.closeSync(log);
  proc.exitInfo = null;
  proc.udd = udd;
  proc.on('exit', (code, signal) => { proc.exitInfo = { code, signal }; });
  browserProcess = proc;
  const portFile = path.join(udd, 'DevToolsActivePort');
  const t0 = Date.now();
  while (Date.now() - t0 < 30000) {
    if (proc.exitInfo) throw new Error(`chromium ended early ${text(proc.exitInfo)}; see ${CHROMIUM_LOG}`);
    if (fs.existsSync(portFile)) {
      const [port, wsPath] = fs.readFileSync(portFile, 'utf8').split('\n');
      if (port && wsPath) return `ws://127.0.0.1:${port}${wsPath}`;
    }
    await sleep(50);
  }
  throw new Error('Chromium wrote no DevToolsActivePort within 30 s');
}

// Browser.close over CDP (playwright's close() only detaches from a browser it did not start),
// then SIGTERM and SIGKILL to the browser's process group if it is still there.
async function stopBrowser(browser) {
  const proc = browserProcess;
  if (!proc) return 'not started';
  browserProcess = null;
  let singleton = null;
  try { singleton = path.dirname(fs.readlinkSync(path.join(proc.udd, 'SingletonSocket'))); } catch (_) {}
  const exited = async (limit) => {
    const t0 = Date.now();
    while (!proc.exitInfo && Date.now() - t0 < limit) await sleep(50);
    return !!proc.exitInfo;
  };
  let how = 'Browser.close';
  try {
    if (browser) await (await browser.newBrowserCDPSession()).send('Browser.close').catch(() => {});
  } catch (_) { /* the signals below */ }
  if (!(browser ? await exited(10000) : proc.exitInfo)) { how = 'SIGTERM'; try { process.kill(-proc.pid, 'SIGTERM'); } catch (_) {} }
  if (!(await exited(5000))) { how = 'SIGKILL'; try { process.kill(-proc.pid, 'SIGKILL'); } catch (_) {} await exited(5000); }
  // A browser ended by a signal leaves its singleton folder (/tmp/org.chromium.Chromium.*) behind.
  if (singleton && /^org\.chromium\.Chromium\.\w+$/.test(path.basename(singleton)) && fs.existsSync(singleton)) fs.rmSync(singleton, { recursive: true, force: true });
  return how;
}

// Ends every process still running with our HOME, by process ID; returns what it found.
async function endLeftovers(home) {
  const t0 = Date.now();
  let left = processesWithHome(home);
  while (left.length && Date.now() - t0 < 3000) { await sleep(100); left = processesWithHome(home); }
  for (const p of left) { try { process.kill(p.pid, 'SIGKILL'); } catch (_) {} }
  for (const p of left) await waitGone(p.pid, 2000);
  return left.map((p) => `${p.pid} ${p.args.join(' ').slice(0, 100)}`);
}

function writeHostManifest(name, hostPath) {
  // The form the installer writes (src/install/install.cpp), members in the same order.
  const folder = path.join(UDD, 'NativeMessagingHosts');
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, `${name}.json`), text({
    allowed_origins: ORIGINS, description: 'tavolin Video Downloader for macOS', name, path: hostPath, type: 'stdio',
  }));
}

async function openExtensionPage(chromium, wsEndpoint) {
  const browser = await chromium.connectOverCDP(wsEndpoint);
  const context = browser.contexts()[0];
  let worker = context.serviceWorkers().find((w) => w.url().startsWith('chrome-extension://'));
  if (!worker) worker = await context.waitForEvent('serviceworker', { timeout: 15000 });
  const reportedId = new URL(worker.url()).host;
  if (reportedId !== EXT_ID) throw new Error(`the browser gave the extension the ID ${reportedId}, not ${EXT_ID}`);
  const page = await context.newPage();
  await page.goto(`${ORIGIN}page.html`);
  await page.waitForFunction(() => !!window.nm);
  const call = (fn, ...args) => page.evaluate(([f, a]) => window.nm[f](...a), [fn, args]);
  return { browser, page, call };
}

function loadPlaywright() {
  const require = createRequire(path.join(path.resolve(PW_DIR), 'noop.js'));
  return require('playwright-core').chromium;
}

// ------------------------------------------------------------------------------ fixtures
function makeVideo(file, seconds, bitrate) {
  const made = spawnSync('/usr/bin/ffmpeg', [
    '-hide_banner', '-loglevel', 'error', '-f', 'lavfi', '-i', `testsrc=size=320x240:rate=25:duration=${seconds}`,
    '-f', 'lavfi', '-i', `sine=frequency=440:duration=${seconds}`, '-c:v', 'libx264', '-b:v', bitrate,
    '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', '-movflags', '+faststart', file,
  ], { stdio: ['ignore', 'ignore', 'pipe'] });
  if (made.status !== 0) throw new Error(`ffmpeg could not make ${file}: ${made.stderr}`);
}

const servers = [];
// tests/e2e/support/loopback_server.py on a free port of 127.0.0.1; resolves with its base URL.
function serve(folder, rate) {
  const args = [path.join(must('SOURCE_DIR'), 'tests/e2e/support/loopback_server.py'), folder];
  if (rate) args.push('--rate', String(rate));
  const server = spawn('/usr/bin/python3', args, { stdio: ['ignore', 'pipe', 'inherit'] });
  servers.push(server);
  return new Promise((resolve, reject) => {
    let out = '';
    server.stdout.on('data', (d) => {
      out += d;
      const m = /^PORT (\d+)\n/.exec(out);
      if (m) resolve(`http://127.0.0.1:${m[1]}/`);
    });
    server.on('exit', () => reject(new Error('the loopback server ended')));
  });
}

// The host run directly, without a browser: one frame in, the reply's text out.
function askDirectly(host, env, body) {
  const json = Buffer.from(body);
  const head = Buffer.alloc(4);
  head.writeUInt32LE(json.length); // native order on x86-64
  const run = spawnSync(host, [ORIGIN], { input: Buffer.concat([head, json]), env });
  const out = run.stdout;
  if (run.status !== 0 || out.length < 4 || out.readUInt32LE(0) !== out.length - 4) return null;
  return out.subarray(4).toString('utf8');
}

// ------------------------------------------------------------------------------ the checks
async function checks() {
  const HOST = must('HOST');
  const HOST_VERSION = must('HOST_VERSION');
  const home = path.join(WORK, 'home');
  const programs = path.join(WORK, 'programs'); // TAVOLIN_TEST_PROGRAM_ROOT
  const site = path.join(WORK, 'site');
  const app = path.join(home, 'Library/Application Support/TavolinVideoDownloader');
  const downloads = path.join(home, 'Downloads');
  const hostExe = fs.realpathSync(HOST);
  activeHome = home;
  const hostModeProcesses = () => processesWithHome(home).filter((p) => p.exe === hostExe && p.args[1] !== 'worker');
  const workerOf = (id) => processesWithHome(home).find((p) => p.exe === hostExe && p.args[1] === 'worker' && p.args[2] === id);

  for (const folder of [downloads, path.join(home, 'Movies/Clips'), path.join(home, 'Movies/Slow'), site,
    path.join(programs, 'usr/bin'), path.join(programs, 'opt/homebrew/bin')]) fs.mkdirSync(folder, { recursive: true });
  // The tools through the Homebrew seam, so that the application folder holds job files only.
  for (const tool of ['ffmpeg', 'ffprobe']) fs.symlinkSync(`/usr/bin/${tool}`, path.join(programs, 'opt/homebrew/bin', tool));
  fs.symlinkSync(YT_DLP, path.join(programs, 'opt/homebrew/bin/yt-dlp'));
  // A "/usr/bin/open" that records each call as its argument count and arguments, NUL-ended.
  const openLog = path.join(programs, 'open.calls');
  fs.writeFileSync(path.join(programs, 'usr/bin/open'),
    `#!/bin/sh\n{ printf '%s\\0' "$#"; printf '%s\\0' "$@"; } >> '${openLog}'\n`, { mode: 0o755 });
  const openCalls = () => {
    if (!fs.existsSync(openLog)) return [];
    const items = fs.readFileSync(openLog, 'utf8').split('\0').slice(0, -1);
    const calls = [];
    for (let i = 0; i < items.length; i += 1 + Number(items[i])) calls.push(items.slice(i + 1, i + 1 + Number(items[i])));
    return calls;
  };
  writeHostManifest(HOST_NAME, HOST);

  makeVideo(path.join(site, 'clip.mp4'), 2, '300k');
  makeVideo(path.join(site, 'slow.mp4'), 8, '600k');
  const base = await serve(site);
  const slowBase = await serve(site, 25000); // slow.mp4 (about 250 kB) takes about 10 s at this rate
  const steadyBase = await serve(site, 100000); // and about 2.5 s at this one

  const env = {
    ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, '.config'), XDG_CACHE_HOME: path.join(home, '.cache'),
    TAVOLIN_TEST_PROGRAM_ROOT: programs,
  };
  delete env.TAVOLIN_TEST_TIME_LIMIT_MS; // the product's own limits
  let browser = null, call = null, page = null, afterQuit = null;
  const send = (message) => call('send', HOST_NAME, message);
  const reply = async (message) => { const r = await send(message); return r.ok ? r.reply : { transportError: r.error }; };
  const flags = { telegramBotSave: true, telegramDirectSave: true, telegramSave: true, telegramStableFolder: true };
  const statusOf = async (id) => reply({ action: 'statusBatch', IDs: [id] });
  const finalStatus = async (id, limitMs = 60000) => {
    const t0 = Date.now();
    for (;;) {
      const r = await statusOf(id);
      const state = r.statuses && r.statuses[id] && r.statuses[id].state;
      if (state !== 'running' || Date.now() - t0 > limitMs) return r;
      await sleep(200);
    }
  };
  // No host-mode process is left a second after its reply: it ended by itself, well before the
  // browser would kill it (about 2 s after the channel closes).
  const hostsLeftAfter = async (limitMs = 1000) => {
    const t0 = Date.now();
    let left = hostModeProcesses();
    while (left.length && Date.now() - t0 < limitMs) { await sleep(20); left = hostModeProcesses(); }
    return left.map((p) => p.pid);
  };

  try {
    ({ browser, page, call } = await openExtensionPage(loadPlaywright(), await startBrowser(env)));

    // 1. statusBatch without IDs: the browser's reply equals the host's own, run directly.
    const direct = askDirectly(HOST, env, '{"action":"statusBatch"}');
    const expected1 = { statuses: {}, ...flags, version: HOST_VERSION };
    const r1 = await send({ action: 'statusBatch' });
    check('1  statusBatch without IDs: statuses {}, the four telegram flags, version',
      direct === text(expected1) && r1.ok && same(r1.reply, expected1), r1.ok ? differ(r1.reply, direct) : r1.error);
    check('   the host ends by itself after answering sendNativeMessage', (await hostsLeftAfter()).length === 0);

    // 2. validateDirectory: cleaned paths, and refusals with their exact text.
    fs.mkdirSync(path.join(home, 'Movies/Clips'), { recursive: true });
    const validate = [
      ['a folder under HOME, cleaned', `${home}/Movies/./Clips//`, { directory: `${home}/Movies/Clips` }],
      ['empty: ~/Downloads', '', { directory: downloads }],
      ['relative', 'Movies/Clips', { error: 'Enter an absolute macOS folder path.' }],
      ['missing', `${home}/Movies/Absent`, { error: 'The download folder does not exist or is inaccessible.' }],
      ['a file', path.join(site, 'clip.mp4'), { error: 'The download folder does not exist or is inaccessible.' }],
    ];
    const wrong2 = [];
    for (const [what, directory, want] of validate) {
      const got = await reply({ action: 'validateDirectory', Directory: directory });
      if (!same(got, want)) wrong2.push({ what, ...differ(got, want) });
    }
    check(`2  validateDirectory: ${validate.map((v) => v[0]).join('; ')}`, wrong2.length === 0, wrong2.length ? wrong2 : undefined);

    // 3. An unknown action, and an action name in the wrong letter case.
    const wrong3 = [];
    for (const action of ['noSuchAction', 'StatusBatch', '']) {
      const got = await reply({ action });
      if (!same(got, { error: '未知操作。' })) wrong3.push({ action, got });
    }
    check('3  unknown actions answer {"error":"未知操作。"}', wrong3.length === 0, wrong3.length ? wrong3 : undefined);

    // 4. resolve with the real yt-dlp.
    const clipURL = `${base}clip.mp4`;
    const r4 = await reply({ action: 'resolve', URL: clipURL, Referer: '', VideoID: '', UserAgent: 'HeadlessChrome' });
    check('4  resolve of a served video with the real yt-dlp: its exact URL', same(r4, { silent: false, url: clipURL }), differ(r4, { silent: false, url: clipURL }));
    const r4b = await reply({ action: 'resolve', URL: `${base}missing.mp4` });
    check('   resolve of a missing video', same(r4b, { error: 'Could not resolve a playable URL.' }), r4b);

    // 5. download with the real yt-dlp and ffmpeg, followed with statusBatch until "done".
    const r5 = await reply({ action: 'download', URL: clipURL, Referer: '', Directory: downloads, Title: 'A browser: clip', Kind: '' });
    const id5 = r5.id, number5 = r5.number;
    const started = Object.keys(r5).join() === 'id,number' && /^[0-9a-f]{32}$/.test(id5) && /^\d{8}-\d{10}$/.test(number5);
    check('5  download answers {"id","number"} at once', started, r5);
    const hostsLeft5 = await hostsLeftAfter();
    check('   the host that started the worker ends by itself after answering', hostsLeft5.length === 0, hostsLeft5.length ? hostsLeft5 : undefined);
    let placed5 = null;
    if (started) {
      placed5 = path.join(downloads, `A browser_ clip_${number5}.mp4`);
      const size = fs.statSync(path.join(site, 'clip.mp4')).size;
      const want = { statuses: { [id5]: { state: 'done', files: [placed5], filesExist: true, totalBytes: size, progress: 100 } }, ...flags };
      const got = await finalStatus(id5);
      check('1  statusBatch with the download\'s ID: its exact "done" record', same(got, want), differ(got, want));
      const placedHash = fs.existsSync(placed5) ? sha256File(placed5) : 'no file';
      check('5  the placed file\'s SHA-256 equals the served file\'s, nothing else in the folder',
        placedHash === sha256File(path.join(site, 'clip.mp4')) && same(entries(downloads), [path.basename(placed5)]),
        { placedHash, folder: entries(downloads) });
      check('   job files: destination, lock and status only', same(entries(app), [`${id5}.directory`, `${id5}.lock`, `${id5}.status`])
        && fs.readFileSync(path.join(app, `${id5}.directory`), 'utf8') === downloads, entries(app));
    }

    // 6. reveal through the fake /usr/bin/open.
    if (placed5) {
      const r6 = await reply({ action: 'reveal', ID: id5 });
      const calls = openCalls();
      check('6  reveal of the finished job: {"ok":true} after one "open -R <file>"',
        same(r6, { ok: true }) && same(calls, [['-R', placed5]]), { reply: r6, calls });
    } else {
      check('6  reveal of the finished job', false, 'no finished job to reveal');
    }

    // 7. cancel a throttled download once it is under way, past the browser's kill window.
    const slowURL = `${slowBase}slow.mp4`;
    const slowFolder = path.join(home, 'Movies/Slow');
    const t7 = Date.now();
    const r7 = await reply({ action: 'download', URL: slowURL, Directory: slowFolder, Title: 'slow' });
    const id7 = r7.id;
    if (check('7  throttled download started', /^[0-9a-f]{32}$/.test(id7 || ''), r7)) {
      let running = null;
      while (Date.now() - t7 < 30000) {
        running = await statusOf(id7);
        const s = running.statuses && running.statuses[id7];
        if (!s || s.state !== 'running' || (s.downloadedBytes > 0 && Date.now() - t7 > 3000)) break;
        await sleep(200);
      }
      const s7 = running.statuses && running.statuses[id7];
      const worker = workerOf(id7);
      const group = worker ? processGroupOf(worker.pid) : null;
      // The hosts that answered the status polls above may still be ending.
      const hostsNow = await hostsLeftAfter();
      check('   its worker, in a process group of its own, outlives the host by more than the browser\'s 2 s kill window',
        !!worker && group === worker.pid && hostsNow.length === 0 && s7 && s7.state === 'running' && s7.canCancel === true
          && s7.downloadedBytes > 0 && Date.now() - t7 > 3000,
        { afterMs: Date.now() - t7, worker: worker && worker.pid, group, hostsNow, status: s7 });
      const cancelled = await reply({ action: 'cancel', ID: id7 });
      const want = { statuses: { [id7]: { state: 'cancelled', message: 'Download canceled.', filesExist: false } }, ...flags };
      const got = await finalStatus(id7);
      const workerGone = worker ? (await waitGone(worker.pid, 3000)).gone : true;
      const related = processesWithHome(home).filter((p) => p.args.some((a) => a.includes(id7) || a.includes(slowBase)));
      check('7  cancel: {"ok":true}, the job ends "cancelled", nothing placed, no process left',
        same(cancelled, { ok: true }) && same(got, want) && same(entries(slowFolder), []) && workerGone && related.length === 0
          && !fs.existsSync(path.join(app, `${id7}.cancel`)),
        { cancel: cancelled, status: same(got, want) ? 'as expected' : differ(got, want), folder: entries(slowFolder), workerGone, related: related.map((p) => p.args.join(' ')) });
    }

    // 8. A streamed Telegram receive over one connectNative port.
    const chatFolder = 'Browser Chat_-100', fileName = 'chat_20240501-1234.mp4';
    const id8 = 'a0b1c2d3e4f5a6b7c8d9e0f1a2b3c4d5';
    const total8 = 3 * 1048576 + 12345; // six full chunks and a short one
    const request8 = { action: 'receiveTelegramDownload', ID: id8, Directory: downloads, Folder: chatFolder, Filename: fileName, TotalBytes: total8 };
    const watch = async (run) => {
      // The host-mode processes seen while the port is open.
      const seen = new Set();
      let on = true;
      const poll = (async () => { while (on) { for (const p of hostModeProcesses()) seen.add(p.pid); await sleep(10); } })();
      const result = await run();
      on = false;
      await poll;
      const ended = [];
      for (const pid of seen) ended.push({ pid, ...(await waitGone(pid, 5000)) });
      return { result, ended };
    };
    const w8 = await watch(() => call('receiveStream', HOST_NAME, request8, { seed: 8 }));
    const s8 = w8.result;
    const chat = path.join(downloads, 'Telegram', chatFolder);
    const placed8 = path.join(chat, fileName);
    const wantAnswers = [{ ready: true }, ...Array(s8.chunks).fill({ ok: true }), { id: id8 }];
    check(`8  streamed receive: {"ready":true}, {"ok":true} for each of ${s8.chunks} chunks, {"id"} for Finish`,
      s8.how === 'done' && s8.chunks === 7 && same(s8.answers, wantAnswers), { how: s8.how, error: s8.error, answers: s8.answers.length === wantAnswers.length ? undefined : s8.answers });
    const mode8 = fs.existsSync(placed8) ? (fs.statSync(placed8).mode & 0o777).toString(8) : 'no file';
    check('   the placed file: the extension\'s bytes, mode 600, alone in the chat folder',
      s8.sha256 === sha256(videoBytes(total8, 8)) && fs.existsSync(placed8) && sha256File(placed8) === s8.sha256
        && mode8 === '600' && same(entries(chat), [fileName]), { mode: mode8, folder: entries(chat) });
    const status8 = { state: 'done', files: [placed8], filesExist: false, totalBytes: total8, progress: 100 };
    const read = (name) => { try { return fs.readFileSync(path.join(app, name), 'utf8'); } catch (_) { return null; } };
    check('   job files: lock, destination (the chat folder), status "done"',
      same(entries(app).filter((n) => n.startsWith(id8)), [`${id8}.directory`, `${id8}.lock`, `${id8}.status`])
        && read(`${id8}.directory`) === chat && read(`${id8}.status`) === text(status8),
      { files: entries(app).filter((n) => n.startsWith(id8)), status: read(`${id8}.status`) });
    const got8 = await statusOf(id8);
    check('   statusBatch reports it "done" with its file', same(got8, { statuses: { [id8]: { ...status8, filesExist: true } }, ...flags }), got8);
    check('   the host ended by itself once the port was done', w8.ended.length === 1 && w8.ended[0].gone && w8.ended[0].ms < 1000,
      w8.ended.map((e) => ({ pid: e.pid, goneAfterMs: ms(e.ms) })));

    // 9. The same abandoned halfway: port.disconnect() after two of four chunks.
    const id9 = 'b0b1c2d3e4f5a6b7c8d9e0f1a2b3c4d5';
    const chat9 = path.join(downloads, 'Telegram', 'Abandoned Chat_-200');
    const request9 = { ...request8, ID: id9, Folder: 'Abandoned Chat_-200', TotalBytes: 2 * 1048576 };
    const w9 = await watch(() => call('receiveStream', HOST_NAME, request9, { seed: 9, stopAfter: 2 }));
    const s9 = w9.result;
    check('9  abandoned receive: {"ready":true} and two {"ok":true}, then port.disconnect()',
      s9.how === 'disconnected by the extension' && same(s9.answers, [{ ready: true }, { ok: true }, { ok: true }]), { how: s9.how, answers: s9.answers });
    check('   the host ends by itself after the disconnect, before the browser would kill it',
      w9.ended.length === 1 && w9.ended[0].gone && w9.ended[0].ms < 1500, w9.ended.map((e) => ({ pid: e.pid, gone: e.gone, goneAfterMs: ms(e.ms) })));
    check('   nothing left but the lock file; no partial file in the chat folder',
      same(entries(app).filter((n) => n.startsWith(id9)), [`${id9}.lock`]) && same(entries(chat9), []),
      { jobFiles: entries(app).filter((n) => n.startsWith(id9)), chatFolder: entries(chat9) });

    // 10. A staging save of a file the browser staged in "Tavolin-Telegram".
    const id10 = 'c0b1c2d3e4f5a6b7c8d9e0f1a2b3c4d5';
    const staging = path.join(downloads, 'Tavolin-Telegram');
    fs.mkdirSync(staging);
    const source = path.join(staging, `${id10}.mp4`);
    const staged = videoBytes(1500000, 10);
    fs.writeFileSync(source, staged);
    const request10 = { action: 'saveTelegramDownload', ID: id10, Source: source, Directory: downloads, Folder: 'Staged Chat_42', Filename: 'staged_20240131-123456.mp4', TotalBytes: staged.length };
    const r10 = await reply(request10);
    const chat10 = path.join(downloads, 'Telegram', 'Staged Chat_42');
    const placed10 = path.join(chat10, 'staged_20240131-123456.mp4');
    check('10 staging save: {"id"}, the staged bytes placed, the staging file untouched',
      same(r10, { id: id10 }) && fs.existsSync(placed10) && sha256File(placed10) === sha256(staged)
        && sha256File(source) === sha256(staged) && same(entries(chat10), [path.basename(placed10)]),
      { reply: r10, folder: entries(chat10) });
    const again = await reply(request10);
    check('   the same request again: {"id"}, nothing new', same(again, { id: id10 }) && same(entries(chat10), [path.basename(placed10)]), again);

    // The application folder as a whole: every job's files and nothing else.
    const allJobFiles = [
      `${id5}.directory`, `${id5}.lock`, `${id5}.status`, `${id7}.directory`, `${id7}.lock`, `${id7}.status`,
      `${id8}.directory`, `${id8}.lock`, `${id8}.status`, `${id9}.lock`,
      `${id10}.directory`, `${id10}.lock`, `${id10}.status`,
    ].sort();
    check('   the application folder holds exactly the jobs\' files', same(entries(app), allJobFiles), entries(app));

    // 11. The URL policy against Chromium's own WHATWG parser: generated URLs serialized by
    // new URL() in the page, each answered by url-verdict as the parsed URL's parts require.
    const inputs = generateInputs(20240602, 20000);
    const parsedURLs = await page.evaluate((list) => list.map((input) => {
      try {
        const u = new URL(input);
        const { href, protocol, username, password, hostname, port, pathname, search, hash } = u;
        return { input, parts: { href, protocol, username, password, hostname, port, pathname, search, hash } };
      } catch (_) {
        return { input, parts: null };
      }
    }), inputs);
    const urlResult = compareWithHost(must('URL_VERDICT'), parsedURLs);
    const urlSummary = summarize(urlResult);
    check(`11 URLs as Chromium's new URL() writes them, each answered by the URL policy: ${urlSummary.line}`,
      urlSummary.ok, urlResult.wrong ? urlResult.wrong.slice(0, 10) : urlSummary.line);

    // 12. A download the browser is quit in the middle of goes on: its worker is nobody's child.
    const r11 = await reply({ action: 'download', URL: `${steadyBase}slow.mp4`, Directory: path.join(home, 'Movies/Clips'), Title: 'after quit' });
    if (check('12 a download started right before the browser quits', /^[0-9a-f]{32}$/.test(r11.id || ''), r11)) {
      afterQuit = async () => {
        const worker = workerOf(r11.id);
        const placed = path.join(home, 'Movies/Clips', `after quit_${r11.number}.mp4`);
        const want = { statuses: { [r11.id]: { state: 'done', files: [placed], filesExist: true, totalBytes: fs.statSync(path.join(site, 'slow.mp4')).size, progress: 100 } }, ...flags };
        // Followed without the browser: the host run directly.
        const ask = () => JSON.parse(askDirectly(HOST, env, text({ action: 'statusBatch', IDs: [r11.id] })) || 'null');
        let got = ask();
        const runningAtQuit = !!worker && got && got.statuses[r11.id].state === 'running';
        for (const t0 = Date.now(); got && got.statuses[r11.id].state === 'running' && Date.now() - t0 < 30000;) { await sleep(200); got = ask(); }
        check('   it was running when the browser had gone, and ends "done" with the served bytes',
          runningAtQuit && same(got, want) && sha256File(placed) === sha256File(path.join(site, 'slow.mp4')),
          { runningAtQuit, worker: worker && worker.pid, ...differ(got, want) });
      };
    }
  } finally {
    const how = await stopBrowser(browser);
    if (afterQuit) await afterQuit().catch((e) => check('   the download after the browser quit', false, String(e)));
    const left = await endLeftovers(home);
    check('the browser stopped; no process with the throwaway HOME left', how === 'Browser.close' && left.length === 0, { stoppedBy: how, left });
  }
}

// ------------------------------------------------------------------------------ the faults
// Each fault of an installation that can be planted here, with the words Chromium tells the
// extension for it (chrome.runtime.lastError.message, over sendNativeMessage and a connectNative
// port). tavolin-nm doctor, run on the same planted fault, must say exactly these: the first
// "the browser reports" line after the line with the finding is
//   the browser reports "<text>" or "<text>" (Chrome on macOS may say "<mac>")
// and every text the extension got must be one of the texts. Chromium on Linux forks before it
// executes the host, so a host it cannot execute ends like one that exits; and a host that ends
// before the browser wrote the request to it breaks the pipe: either text may come.
const NOT_FOUND = 'Specified native messaging host not found.';
const FORBIDDEN = 'Access to the specified native messaging host is forbidden.';
const EXITED = ['Native host has exited.', 'Error when communicating with the native messaging host.'];
const FAILED_TO_START = 'Failed to start native messaging host.'; // Chrome on macOS: posix_spawn fails at once
const STRANGER = 'chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/';
const FAULTS = [
  { fault: 'no manifest', plant: (i) => fs.rmSync(i.manifest), finding: 'there is no such file', texts: [NOT_FOUND] },
  { fault: 'a "path" that does not exist', plant: (i) => i.editManifest((m) => { m.path = path.join(i.app, 'gone/tavolin-host'); }),
    finding: 'gone/tavolin-host" does not exist', texts: [NOT_FOUND] },
  { fault: 'no "allowed_origins"', plant: (i) => i.editManifest((m) => { delete m.allowed_origins; }),
    finding: 'it has no "allowed_origins"', texts: [NOT_FOUND] },
  { fault: 'an origin that is no extension\'s', plant: (i) => i.editManifest((m) => { m.allowed_origins.push('https://example.org/'); }),
    finding: '"allowed_origins" holds "https://example.org/", which is not an extension\'s origin', texts: [NOT_FOUND] },
  { fault: 'a wrong origin, another extension\'s for ours', plant: (i) => i.editManifest((m) => { m.allowed_origins[m.allowed_origins.indexOf(ORIGIN)] = STRANGER; }),
    finding: `it does not allow the extension "${ORIGIN}"`, texts: [FORBIDDEN] },
  { fault: 'a host that is not executable', plant: (i) => fs.chmodSync(i.host, 0o600),
    finding: 'is not executable (mode 0600)', texts: EXITED, mac: FAILED_TO_START },
  { fault: 'a host that is no program', plant: (i) => fs.writeFileSync(i.host, '\xcf\xfa\xed\xfe not for this machine', { mode: 0o700 }),
    finding: 'cannot start the host: ', texts: EXITED, mac: FAILED_TO_START },
  { fault: 'a host that exits without a reply', plant: (i) => fs.writeFileSync(i.host, '#!/bin/sh\necho "dyld: Library not loaded" >&2\nexit 6\n', { mode: 0o700 }),
    finding: 'no reply; the host: exit status 6', texts: EXITED },
];
const quote = (t) => `"${t}"`;
const symptomLine = (f) => `the browser reports ${f.texts.map(quote).join(' or ')}${f.mac ? ` (Chrome on macOS may say ${quote(f.mac)})` : ''}`;

// The first "the browser reports ..." at or after the first place that holds finding, in the
// report with its lines joined by one blank each: the doctor wraps its lines at blanks to the
// terminal's width (80 columns when its output is a pipe), and a symptom is a line of its own.
function doctorSymptom(out, finding) {
  const joined = out.split('\n').map((l) => l.trim()).filter(Boolean).join(' ');
  const at = joined.indexOf(finding);
  if (at < 0) return null;
  const symptom = /the browser reports "[^"]*"(?: or "[^"]*")*(?: \(Chrome on macOS may say "[^"]*"\))?/.exec(joined.slice(at));
  return symptom ? symptom[0] : null;
}

// A real installation by the host's install mode in a throwaway HOME, whose Chrome manifest
// folder is the browser's: the profile is ~/Library/Application Support/Google/Chrome, so the
// browser reads the very manifest the doctor checks.
async function faultChecks() {
  const home = path.join(WORK, 'fault-home');
  const pkg = path.join(WORK, 'fault-package');
  const app = path.join(home, 'Library/Application Support/TavolinVideoDownloader');
  const profile = path.join(home, 'Library/Application Support/Google/Chrome');
  const manifest = path.join(profile, 'NativeMessagingHosts', `${HOST_NAME}.json`);
  const host = path.join(app, 'tavolin-host');
  activeHome = home;
  // Tools that answer at once: a yt-dlp released today, an ffmpeg with the Mac build's encoder.
  const tools = {
    'yt-dlp': '#!/bin/sh\n[ "$1" = --version ] && date +%Y.%m.%d\n',
    'amd64/ffmpeg': '#!/bin/sh\n[ "$1" = -hide_banner ] && echo " V....D h264_videotoolbox    VideoToolbox H.264 Encoder (codec h264)"\n[ "$1" = -version ] && echo "ffmpeg version 7.1"\nexit 0\n',
    'amd64/ffprobe': '#!/bin/sh\necho "ffprobe version 7.1"\n',
  };
  for (const [name, script] of Object.entries(tools)) {
    fs.mkdirSync(path.dirname(path.join(pkg, 'tools', name)), { recursive: true });
    fs.writeFileSync(path.join(pkg, 'tools', name), script, { mode: 0o755 });
  }
  fs.copyFileSync(must('INSTALL_HOST'), path.join(pkg, 'tavolin-host'));
  fs.chmodSync(path.join(pkg, 'tavolin-host'), 0o755);
  fs.mkdirSync(home);
  const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, '.config'), XDG_CACHE_HOME: path.join(home, '.cache') };
  delete env.TAVOLIN_TEST_PROGRAM_ROOT;
  delete env.TAVOLIN_TEST_TIME_LIMIT_MS;
  const installed = spawnSync(path.join(pkg, 'tavolin-host'), ['install'], { env, encoding: 'utf8' });
  if (!check('F  the host\'s install mode installs into a throwaway home', installed.status === 0, installed.stderr)) return;
  // What each fault is taken back to.
  const kept = { manifest: fs.readFileSync(manifest), host: fs.readFileSync(host), hostMode: fs.statSync(host).mode & 0o777 };
  const restore = () => {
    fs.writeFileSync(manifest, kept.manifest);
    fs.rmSync(host, { force: true });
    fs.writeFileSync(host, kept.host, { mode: kept.hostMode });
  };
  const doctor = () => spawnSync(must('NM'), ['doctor'], { env, encoding: 'utf8', timeout: 60000 }).stdout || '';
  const planted = {
    app, host, manifest,
    editManifest: (edit) => { const m = JSON.parse(fs.readFileSync(manifest, 'utf8')); edit(m); fs.writeFileSync(manifest, text(m)); },
  };

  let browser = null;
  try {
    let call;
    ({ browser, call } = await openExtensionPage(loadPlaywright(), await startBrowser(env, profile)));
    // Twice each way: a text that comes at times only has more chances to show.
    const ask = async () => {
      const got = [];
      for (const fn of ['send', 'connectOnce', 'send', 'connectOnce']) got.push(await call(fn, HOST_NAME, { action: 'statusBatch' }));
      return got;
    };

    const healthy = await ask();
    const verdict = doctor().trim().split('\n').pop();
    check('F  healthy: every request answered with the host\'s version; the doctor finds no problem',
      healthy.every((r) => r.ok && r.reply.version === must('HOST_VERSION')) && /^all \d+ checks passed$/.test(verdict),
      { replies: healthy.map((r) => (r.ok ? 'reply' : r.error)), doctor: verdict });

    for (const f of FAULTS) {
      restore();
      f.plant(planted);
      const got = await ask();
      const seen = [...new Set(got.map((r) => (r.ok ? 'a reply' : r.error)))];
      const out = doctor();
      const said = doctorSymptom(out, f.finding);
      const want = symptomLine(f);
      check(`F  ${f.fault}: the browser says ${seen.map(quote).join(', ')}; the doctor's line names it`,
        seen.every((t) => f.texts.includes(t)) && said === want,
        { browser: seen, doctor: said, want, ...(said === null ? { report: out } : {}) });
    }
    restore();
  } finally {
    const how = await stopBrowser(browser);
    const left = await endLeftovers(home);
    check('F  the browser stopped; no process with the fault home left', how === 'Browser.close' && left.length === 0, { stoppedBy: how, left });
  }
}

// ------------------------------------------------------------------------------ --bench
function stats(values) {
  const s = [...values].sort((a, b) => a - b);
  const at = (p) => { // linear interpolation between closest ranks
    const x = p * (s.length - 1), lo = Math.floor(x), hi = Math.ceil(x);
    return s[lo] + (s[hi] - s[lo]) * (x - lo);
  };
  return { median: at(0.5), p10: at(0.1), p90: at(0.9) };
}

async function bench() {
  const calls = option('--calls', 100), warmup = option('--warmup', 10);
  const fixture = must('FIXTURE');
  const home = path.join(fixture, 'home');
  activeHome = home;
  const doNothingName = 'com.tavolin.bench_do_nothing';
  writeHostManifest(HOST_NAME, must('BENCH_HOST'));
  writeHostManifest(doNothingName, must('DO_NOTHING'));
  const body = (file) => fs.readFileSync(path.join(fixture, file)).subarray(4).toString('utf8');
  const request = JSON.parse(body('request.bin'));
  const expected = JSON.stringify(JSON.parse(body('expected.bin')));
  const xdg = path.join(WORK, 'xdg');
  const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(xdg, 'config'), XDG_CACHE_HOME: path.join(xdg, 'cache') };
  delete env.TAVOLIN_TEST_PROGRAM_ROOT;
  delete env.TAVOLIN_TEST_TIME_LIMIT_MS;
  let browser = null, result;
  try {
    let call;
    ({ browser, call } = await openExtensionPage(loadPlaywright(), await startBrowser(env)));
    result = await call('sendRounds', [HOST_NAME, doNothingName], request, { rounds: calls, warmup });
  } finally {
    await stopBrowser(browser);
    await endLeftovers(home);
  }
  const rows = [['tavolin-host', result[HOST_NAME]], ['do-nothing C++ host', result[doNothingName]]];
  let ok = true;
  for (const [name, r] of rows) {
    const good = r.errors.length === 0 && r.first === expected && r.differing === 0 && r.times.length === calls;
    if (!good) console.log(`FAIL  ${name}: ${r.errors.length} errors${r.errors.length ? ` (${r.errors[0]})` : ''}, first reply ${r.first === expected ? 'as expected' : 'differs from the fixture\'s'}, ${r.differing} replies differ`);
    ok &&= good;
  }
  const f = (x) => x.toFixed(2).padStart(8);
  console.log(`statusBatch for 250 jobs through chrome.runtime.sendNativeMessage (${browserVersion}),`);
  console.log(`${calls} calls each after ${warmup} warm-up, the two hosts taking turns; milliseconds`);
  console.log(`${'contender'.padEnd(22)}${'median'.padStart(8)}${'p10'.padStart(8)}${'p90'.padStart(8)}`);
  const s = rows.map(([name, r]) => { const st = stats(r.times); console.log(`${name.padEnd(22)}${f(st.median)}${f(st.p10)}${f(st.p90)}`); return st; });
  const paired = stats(result[HOST_NAME].times.map((t, i) => t - result[doNothingName].times[i]));
  console.log(`difference of medians: ${(s[0].median - s[1].median).toFixed(2)} ms (tavolin-host / do-nothing ${(s[0].median / s[1].median).toFixed(2)}x)`);
  console.log(`call by call: median ${paired.median.toFixed(2)} ms, p10 ${paired.p10.toFixed(2)}, p90 ${paired.p90.toFixed(2)}`);
  console.log(ok ? 'replies: every one equal to the fixture\'s expected reply' : 'replies: NOT as expected');
  // The headline figures for the side-by-side table of bench/all.sh (bench/summary.py).
  if (process.env.TAVOLIN_BENCH_SUMMARY) {
    const record = (measure, value) => fs.appendFileSync(process.env.TAVOLIN_BENCH_SUMMARY,
      JSON.stringify({ benchmark: 'statusBatch through the browser', measure, value, goal: '', met: null }) + '\n');
    record('round trip, median', `${s[0].median.toFixed(1)} ms (do-nothing host: ${s[1].median.toFixed(1)} ms)`);
    record('host - do-nothing host, call by call', `${paired.median.toFixed(2)} ms`);
  }
  return ok;
}

// ------------------------------------------------------------------------------ main
// Stopped from outside (run.sh passes on SIGINT and SIGTERM): nothing of ours may stay behind.
let activeHome = null;
const stopNow = async (signal) => {
  console.log(`FAIL  stopped by ${signal}`);
  await stopBrowser(null).catch(() => {});
  if (activeHome) await endLeftovers(activeHome).catch(() => {});
  for (const server of servers) server.kill('SIGKILL');
  process.exit(1);
};
process.once('SIGINT', stopNow);
process.once('SIGTERM', stopNow);
// Whatever way the driver ends, an uncaught error included, its servers and browser go with it.
process.on('exit', () => {
  for (const server of servers) { try { server.kill('SIGKILL'); } catch (_) {} }
  if (browserProcess && !browserProcess.exitInfo) { try { process.kill(-browserProcess.pid, 'SIGKILL'); } catch (_) {} }
});

let browserVersion = '';
try {
  browserVersion = spawnSync(CHROMIUM, ['--version'], { encoding: 'utf8' }).stdout.trim();
} catch (_) {}
let ok = false;
try {
  if (BENCH) {
    ok = await bench();
  } else {
    await checks();
    if (process.env.FAULTS === '1') await faultChecks();
    else console.log('fault checks left out (FAULTS=1 runs them)');
    const ytDlpVersion = spawnSync(YT_DLP, ['--version'], { encoding: 'utf8' }).stdout?.trim();
    console.log(`${passed} passed, ${failed} failed (${browserVersion}, yt-dlp ${ytDlpVersion || 'telling no version'})`);
    ok = failed === 0 && passed > 0;
  }
} catch (e) {
  console.log(`FAIL  the driver ran to the end  (${String((e && e.stack) || e)})`);
  await stopBrowser(null).catch(() => {});
}
if (!ok && fs.existsSync(CHROMIUM_LOG)) {
  // The host's standard error goes to the browser's; leave out the browser's usual noise.
  const lines = fs.readFileSync(CHROMIUM_LOG, 'utf8').split('\n').filter((l) => l && !/dbus|bus\.cc|unexpected operator|DevTools listening/.test(l));
  if (lines.length) console.log(`browser log (last lines):\n${lines.slice(-15).join('\n')}`);
}
process.exit(ok ? 0 : 1);
