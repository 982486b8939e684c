// A session whose program cannot open its inspector server, because a silent stranger
// took the port WebKitWebDriver had picked for it, never opens. The harness gives up on
// it at its deadline and starts the program once more on new ports.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';

process.env.CORVANE_E2E_SESSION_MS = '30000';
const { programPath, startProgram, stopAll } = await import('../lib/harness.mjs');

after(stopAll);

test('a session the driver cannot open is abandoned at its deadline and started again', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-squat-'));
  const mark = path.join(dir, 'squatted');
  const wrapper = path.join(dir, 'program.sh');
  // The first start finds its inspector port held by a listener that never answers.
  fs.writeFileSync(
    wrapper,
    `#!/bin/sh
if [ ! -e "${mark}" ]; then
  port=\${WEBKIT_INSPECTOR_SERVER##*:}
  "${process.execPath}" -e "require('net').createServer(() => {}).listen(+process.argv[1], '127.0.0.1', () => require('fs').writeFileSync(process.argv[2], process.argv[1]))" "$port" "${mark}" &
  while [ ! -e "${mark}" ]; do sleep 0.05; done
fi
exec "${programPath()}" "$@"
`,
    { mode: 0o755 },
  );
  process.env.CORVANE_BINARY = wrapper;
  const app = await startProgram();
  await app.waitForPage();
  assert.deepEqual(await app.invoke('list_hosts'), { ok: true, value: [] });
  assert.ok(fs.existsSync(mark), 'the first start met the stranger');
  await app.stop();
  fs.rmSync(dir, { recursive: true, force: true });
});
