// The module's own entrypoint (dist/src/main.js) loaded and run as Companion runs it (see
// test/ModuleHost.ts), its actions' callbacks driven from standard input, so that a test can play
// a Stream Deck against the real panel (Companion itself does not run there). The token comes
// in KELVARIN_TOKEN, never on the command line.
//
//   node dist/e2e/drive.js PORT    then lines: press DIRECTION [SPEED] | release [DIRECTION] |
//                                  stop | quit
// Each direction is a key of its own. Prints `ready` at each authenticated connection, `down
// STATUS` at each loss, `error: ...` for an action Companion would report, `log: ...`.
import { createInterface } from 'node:readline'
import { fileURLToPath } from 'node:url'
import { loadEntrypoint, ModuleHost } from '../test/ModuleHost.js'

const port = Number(process.argv[2])
const token = process.env['KELVARIN_TOKEN'] ?? ''
const { Module, UpgradeScripts } = await loadEntrypoint(
	fileURLToPath(new URL('../src/main.js', import.meta.url)),
	'import',
)
const host = new ModuleHost(Module, UpgradeScripts)
host.onStatus = (status) => {
	if (status === 'ok') console.log('ready')
	else if (status !== 'connecting') console.log(`down ${status}`)
}
const print = setInterval(() => {
	for (const line of host.logs.splice(0)) console.log(`log: ${line}`)
}, 50)
await host.instance.init(
	{ host: '127.0.0.1', port, refreshMs: 300, leaseMs: 1000, maxHoldSeconds: 30, pollMs: 500 },
	true,
	{
		token,
	},
)

let last = 'up'
const run = async (line: string): Promise<void> => {
	const [verb, direction, speed] = line.trim().split(/\s+/)
	if (verb === 'press') {
		last = direction ?? 'up'
		await host.action('move', { direction: last, speed: speed ?? '' }, `key-${last}`)
	} else if (verb === 'release') {
		await host.action('move_release', {}, `key-${direction ?? last}`)
	} else if (verb === 'stop') {
		await host.action('stop')
	} else if (verb === 'quit') {
		await host.instance.destroy()
		clearInterval(print)
		for (const log of host.logs.splice(0)) console.log(`log: ${log}`)
		input.close()
		process.stdin.destroy()
	}
}
// One line at a time, in order, as a surface's presses and releases come.
let queue = Promise.resolve()
const input = createInterface({ input: process.stdin })
input.on('line', (line) => {
	queue = queue.then(async () =>
		run(line).catch((error: Error) => {
			console.log(`error: ${error.message}`)
		}),
	)
})
