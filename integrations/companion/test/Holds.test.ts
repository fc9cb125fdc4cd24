import assert from 'node:assert/strict'
import { once } from 'node:events'
import { test } from 'node:test'
import { Holds, type HoldKind, type HoldOptions } from '../src/Holds.js'
import { PanelLink } from '../src/PanelLink.js'
import { FakePanel, recordingLog, Refusals, TOKEN } from './FakePanel.js'

const REFRESH = 60

interface Rig {
	panel: FakePanel
	rules: Refusals
	link: PanelLink
	holds: Holds
	log: string[]
	close(): Promise<void>
}

async function rig(options: HoldOptions = {}): Promise<Rig> {
	const panel = new FakePanel()
	const rules = new Refusals()
	panel.answer = rules.answer
	const port = await panel.listen()
	const { lines, log } = recordingLog()
	const link = new PanelLink({ host: '127.0.0.1', port, token: TOKEN, reconnectMs: 50, log })
	const holds = new Holds(link, { refreshMs: REFRESH, leaseMs: 1000, maxHoldMs: 30000, log, ...options })
	// As the module wires them: a connection gone ends every hold, with nothing to send it on.
	link.on('down', () => holds.endAll('disconnected', false))
	const ready = once(link, 'ready')
	link.start()
	await ready
	return {
		panel,
		rules,
		link,
		holds,
		log: lines,
		async close() {
			holds.endAll('the test ended', false)
			link.stop()
			await panel.close()
		},
	}
}

const count = (panel: FakePanel, text: string, connection?: number): number =>
	panel.texts(connection).filter((t) => t === text).length

const pause = async (ms: number): Promise<void> => new Promise((resolve) => setTimeout(resolve, ms))

/** Nothing more should come: a few refresh intervals with no line, then what came. */
async function quietAfter(panel: FakePanel): Promise<string[]> {
	const before = panel.lines.length
	await pause(4 * REFRESH)
	return panel.texts().slice(before)
}

/**
 * What the panel was told, each run of one line written once: `+` after a line that came at least
 * twice in a row (refreshed), none after one that came once.
 */
function told(lines: string[]): string[] {
	const runs: Array<[string, number]> = []
	for (const line of lines) {
		const last = runs.at(-1)
		if (last && last[0] === line) last[1]++
		else runs.push([line, 1])
	}
	return runs.map(([line, n]) => (n > 1 ? `${line}+` : line))
}

const kindOf = (line: string): HoldKind => (/^(zoom|focus|lens) /.test(line) ? 'lens' : 'move')

// Each step, then four refresh intervals. Keys: `press KEY COMMAND`, `let KEY go`; `overtaken` and
// `capped`: the panel refuses the move from the next refresh on; `quiet`: nothing at all may come;
// `reconnect`: the panel drops the connection and the module connects again; `stop`: the Stop key.
interface Case {
	name: string
	steps: string[]
	move?: string[]
	lens?: string[]
}

const CASES: Case[] = [
	{ name: 'one key pressed and let go', steps: ['press A move up 10', 'let A go'], move: ['move up 10+', 'release'] },
	{
		name: 'two keys, the later let go first: the earlier drives again',
		steps: ['press A move up 10', 'press B move left 10', 'let B go', 'let A go'],
		move: ['move up 10+', 'move left 10+', 'move up 10+', 'release'],
	},
	{
		name: 'two keys, the earlier let go first: the later goes on alone',
		steps: ['press A move up 10', 'press B move left 10', 'let A go', 'let B go'],
		move: ['move up 10+', 'move left 10+', 'release'],
	},
	{
		name: 'a move key and a lens key, each let go of its own',
		steps: ['press A move up 10', 'press B zoom tele', 'let A go', 'let B go'],
		move: ['move up 10+', 'release'],
		lens: ['zoom tele+', 'lens release'],
	},
	{
		name: 'two lens keys',
		steps: ['press A zoom tele', 'press B zoom wide', 'let B go', 'let A go'],
		lens: ['zoom tele+', 'zoom wide+', 'zoom tele+', 'lens release'],
	},
	{
		name: 'overtaken: nothing more until the key is let go, then release and never stop',
		steps: ['press A move up 10', 'overtaken', 'quiet', 'let A go', 'quiet'],
		move: ['move up 10+', 'release'],
	},
	{
		name: 'capped, the same',
		steps: ['press A move up 10', 'capped', 'quiet', 'let A go'],
		move: ['move up 10+', 'release'],
	},
	{
		name: 'overtaken with two keys held: the first let go releases, the second changes nothing',
		steps: ['press A move up 10', 'press B move left 10', 'overtaken', 'quiet', 'let B go', 'let A go'],
		move: ['move up 10+', 'move left 10+', 'release+'],
	},
	{
		name: 'overtaken, then another key pressed: a new start after the release; the refused key stays dead',
		steps: ['press A move up 10', 'overtaken', 'quiet', 'press B move down 10', 'let B go', 'let A go'],
		move: ['move up 10+', 'release', 'move down 10+', 'release+'],
	},
	{
		name: 'a key held across a reconnect: release on the new connection, never stop',
		steps: ['press A move up 10', 'reconnect', 'quiet', 'let A go'],
		move: ['move up 10+', 'release'],
	},
	{
		name: 'the Stop key ends the hold with stop; the keys let go after it only release',
		steps: ['press A move up 10', 'press B move left 10', 'stop', 'quiet', 'let B go', 'let A go'],
		move: ['move up 10+', 'move left 10+', 'stop', 'release+'],
	},
]

for (const c of CASES) {
	test(`hold rules: ${c.name}`, async () => {
		const r = await rig()
		const keys = new Map<string, HoldKind>()
		try {
			for (const step of c.steps) {
				const [verb, key, ...rest] = step.split(' ')
				const before = r.panel.lines.length
				if (verb === 'press') {
					keys.set(key, kindOf(rest.join(' ')))
					assert.equal(await r.holds.press(key, kindOf(rest.join(' ')), rest.join(' ')), 'ok', step)
				} else if (verb === 'let') {
					assert.equal(await r.holds.release(key, keys.get(key)!), 'ok', step)
				} else if (verb === 'overtaken' || verb === 'capped') {
					r.rules.refuse(r.panel.connections, 'move', `error ${verb}`)
				} else if (verb === 'reconnect') {
					const ready = once(r.link, 'ready')
					r.panel.dropClients()
					await ready
				} else if (verb === 'stop') {
					assert.equal(await r.holds.stop('move'), 'ok')
				}
				if (verb === 'quiet') {
					assert.deepEqual(await quietAfter(r.panel), [], 'lines came where none may')
				} else {
					await pause(4 * REFRESH)
				}
				assert.ok(r.panel.lines.length >= before)
			}
			const lines = r.panel.texts().filter((t) => !t.startsWith('auth '))
			assert.deepEqual(told(lines.filter((l) => kindOf(l) === 'move')), c.move ?? [])
			assert.deepEqual(told(lines.filter((l) => kindOf(l) === 'lens')), c.lens ?? [])
			assert.ok(!lines.includes('stop') || c.steps.includes('stop'), 'a stop nobody asked for')
		} finally {
			await r.close()
		}
	})
}

test('a press sends at once and refreshes at the interval', async () => {
	const r = await rig()
	try {
		const pressed = Date.now()
		await r.holds.press('button-1', 'move', 'move up 20')
		await r.panel.until(() => count(r.panel, 'move up 20') >= 5, 'five moves')
		const times = r.panel.lines.filter((l) => l.text === 'move up 20').map((l) => l.at)
		assert.ok(times[0] - pressed < REFRESH, `the first move came ${times[0] - pressed} ms after the press`)
		const gaps = times.slice(1).map((t, i) => t - times[i])
		assert.ok(
			gaps.every((g) => g >= REFRESH - 15 && g < REFRESH + 250),
			`refreshes ${gaps} ms apart for an interval of ${REFRESH}`,
		)
	} finally {
		await r.close()
	}
})

test('a hold longer than the maximum is let go of, with a warning', async () => {
	const r = await rig({ maxHoldMs: 250 })
	try {
		const pressed = Date.now()
		await r.holds.press('button-1', 'move', 'move down')
		await r.panel.until(() => count(r.panel, 'release') === 1, 'the release at the maximum')
		const at = r.panel.lines.find((l) => l.text === 'release')!.at
		assert.ok(at - pressed >= 240, `let go of after ${at - pressed} ms`)
		assert.deepEqual(await quietAfter(r.panel), [])
		assert.ok(
			r.log.some((l) => l.startsWith('warn:') && l.includes('held longer than 250 ms')),
			r.log.join('\n'),
		)
	} finally {
		await r.close()
	}
})

test('the module closing lets go of its holds before the connection ends', async () => {
	const r = await rig()
	try {
		await r.holds.press('button-1', 'move', 'move up')
		await r.holds.press('button-2', 'lens', 'focus far')
		r.holds.endAll('the module is closing')
		r.link.stop()
		await r.panel.until(() => r.panel.sockets.every((s) => s.readableEnded || s.destroyed), 'the connection closed')
		assert.deepEqual(r.panel.texts().slice(-2), ['release', 'lens release'])
		assert.equal(count(r.panel, 'stop'), 0)
	} finally {
		await r.close()
	}
})

test('a refused move is not refreshed; its answer goes back to the press', async () => {
	const r = await rig()
	r.panel.answer = (line) => (line.startsWith('auth') ? 'ok' : line === 'move up' ? 'error locked' : 'ok')
	try {
		assert.equal(await r.holds.press('button-1', 'move', 'move up'), 'error locked')
		assert.deepEqual(await quietAfter(r.panel), [])
		assert.deepEqual(r.panel.texts().slice(1), ['move up'])
	} finally {
		await r.close()
	}
})

test('a press while not connected is refused, and nothing is held', async () => {
	const { lines, log } = recordingLog()
	const link = new PanelLink({ host: '127.0.0.1', port: 1, token: TOKEN, log })
	const holds = new Holds(link, { log })
	await assert.rejects(holds.press('button-1', 'move', 'move up'))
	assert.equal(holds.held('move'), undefined)
	assert.ok(
		lines.some((l) => l.startsWith('warn: Not sent') && l.endsWith('move up')),
		lines.join('\n'),
	)
	// A key let go with no connection has nothing to let go of.
	assert.equal(await holds.release('button-1', 'move'), 'ok')
})

test('a refresh above a third of the lease is warned about', () => {
	const { lines, log } = recordingLog()
	const link = new PanelLink({ host: '127.0.0.1', port: 1, token: TOKEN })
	new Holds(link, { refreshMs: 300, leaseMs: 1000, log })
	assert.deepEqual(lines, [])
	new Holds(link, { refreshMs: 400, leaseMs: 1000, log })
	assert.equal(lines.length, 1)
	assert.match(lines[0], /^warn: The refresh interval 400 ms is above a third of the panel's lease \(1000 ms\)/)
})
