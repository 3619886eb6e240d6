// A temporary store made by the built kova-accounts, the built host serving
// it on a free 127.0.0.1 port, and a suite's page over both. Paths come from
// the environment that ctest sets (see CMakeLists.txt).
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

import { Browser } from './browser.mjs';

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set; run this test through ctest`);
  return value;
}

export const paths = {
  get host() { return required('KOVA_HOST'); },
  get module() { return required('KOVA_MODULE'); },
  get cli() { return required('KOVA_CLI'); },
};

export class TempStore {
  // `fixture` is import JSON (an object); init alone when absent.
  constructor(fixture) {
    this.dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kova-browser-'));
    fs.chmodSync(this.dir, 0o700);
    this.store = path.join(this.dir, 'accounts.db');
    this.root = path.join(this.dir, 'root');
    fs.mkdirSync(this.root, { mode: 0o700 });  // the host starts only over private folders
    execFileSync(paths.cli, ['--store', this.store, 'init'], { stdio: ['ignore', 'ignore', 'pipe'] });
    if (fixture) {
      const file = path.join(this.dir, 'fixture.json');
      fs.writeFileSync(file, JSON.stringify(fixture));
      execFileSync(paths.cli, ['--store', this.store, 'import', file], { stdio: ['ignore', 'ignore', 'pipe'] });
    }
  }

  remove() {
    fs.rmSync(this.dir, { recursive: true, force: true });
  }
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export class Host {
  static async start(store) {
    // A port found free can be taken before the host binds it: try again.
    for (let attempt = 0; ; ++attempt) {
      const host = new Host(store, await freePort());
      if (await host.ready()) return host;
      await host.stop();
      if (attempt === 2) throw new Error(`the host did not start:\n${host.stderr}`);
    }
  }

  constructor(store, port) {
    this.port = port;
    this.url = `http://127.0.0.1:${port}`;
    this.tokenFile = path.join(store.dir, `token-${port}`);
    this.stderr = '';
    this.child = spawn(paths.host, [
      '--module', paths.module, '--store', store.store, '--root', store.root,
      '--listen', `127.0.0.1:${port}`, '--token-file', this.tokenFile, '--lock-wait-ms', '2000',
    ], { stdio: ['ignore', 'ignore', 'pipe'] });
    this.child.stderr.on('data', (chunk) => { this.stderr += chunk; });
    this.exited = new Promise((resolve) => this.child.once('exit', (code, signal) => resolve({ code, signal })));
  }

  // True once this host answers. /healthz needs no token, so another test's
  // host that took the port meanwhile answers it too: only a call with our
  // token that is not refused with 401 proves the answer is ours.
  async ready() {
    let gone = false;
    this.exited.then(() => { gone = true; });
    for (let i = 0; i < 200 && !gone; ++i) {
      try {
        const token = fs.readFileSync(this.tokenFile, 'utf8').trim();
        if (token.length === 64) {
          const answer = await fetch(`${this.url}/api/KOVA.Test.None/1/none`, {
            method: 'POST',
            headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
            body: '{}',
          });
          if (answer.status === 401) return false;
          this.token = token;
          return true;
        }
      } catch {
        // no token written or not listening yet
      }
      await sleep(50);
    }
    return false;
  }

  // POST /api/{api}/1/{method}, for setting up and checking beside the page.
  async call(api, method, params = {}) {
    const answer = await fetch(`${this.url}/api/${api}/1/${method}`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${this.token}`, 'Content-Type': 'application/json' },
      body: JSON.stringify(params),
    });
    return answer.json();
  }

  // SIGTERM, then the exit status ({code, signal}).
  async stop() {
    if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill('SIGTERM');
    return this.exited;
  }
}

// What a page suite opens before its tests: a store from `fixture`, the host
// over it, and a page of a fresh headless browser. close() takes it all down
// again and checks that the host exited cleanly.
export class PageSuite {
  static async open(chromium, fixture) {
    const suite = new PageSuite();
    try {
      suite.store = new TempStore(fixture);
      suite.host = await Host.start(suite.store);
      suite.browser = await Browser.launch(chromium);
      suite.page = await suite.browser.context.newPage();
      suite.page.setDefaultTimeout(10000);
    } catch (error) {
      await suite.close();
      throw error;
    }
    return suite;
  }

  async close() {
    await this.browser?.close();
    const exit = await this.host?.stop();
    this.store?.remove();
    if (exit) assert.equal(exit.code, 0, `host exit: ${JSON.stringify(exit)}\n${this.host.stderr}`);
  }
}
