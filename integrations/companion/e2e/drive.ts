// The module's plain classes, wired as the Companion adapter wires them, driven from standard
// input so that a test can play a Stream Deck against the real panel (Companion itself does
// not run there). The token comes in KELVARIN_TOKEN, never on the command line.
//
//   node dist/e2e/drive.js PORT        then lines: press DIRECTION [SPEED] | release | quit
// Prints `ready` at each authenticated connection, `down REASON` at each loss, `log: ...`.
import { createInterface } from 'node:readline'
import { Holds } from '../src/Holds.js'
import { PanelLink, type LogLevel } from '../src/PanelLink.js'
import { moveCommand } from '../src/Commands.js'

const port = Number(process.argv[2])
const token = process.env.KELVARIN_TOKEN ?? ''
const log = (level: LogLevel, message: string): void => console.log(`log: ${level}: ${message}`)
const link = new PanelLink({ host: '127.0.0.1', port, token, log })
const holds = new Holds(link, { log })
link.on('ready', () => console.log('ready'))
link.on('down', (reason: string) => {
	holds.endAll(`disconnected (${reason})`, false)
	console.log(`down ${reason}`)
})
link.start()

const input = createInterface({ input: process.stdin })
input.on('line', (line) => {
	const [verb, ...rest] = line.trim().split(/\s+/)
	if (verb === 'press') {
		holds.press('button', 'move', moveCommand(rest[0], rest[1]))
	} else if (verb === 'release') {
		holds.stop('move')
	} else if (verb === 'quit') {
		holds.endAll('the module is closing')
		link.stop()
		input.close()
		process.stdin.destroy()
	}
})
