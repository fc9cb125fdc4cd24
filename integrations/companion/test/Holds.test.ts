import assert from 'node:assert/strict'
import { once } from 'node:events'
import { test } from 'node:test'
import { Holds, type HoldOptions } from '../src/Holds.js'
import { PanelLink } from '../src/PanelLink.js'
import { FakePanel, recordingLog, TOKEN } from './FakePanel.js'

const REFRESH = 60

interface Rig {
	panel: FakePanel
	link: PanelLink
	holds: Holds
	log: string[]
	close(): Promise<void>
}

async function rig(options: HoldOptions = {}): Promise<Rig> {
	const panel = new FakePanel()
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

/** Nothing more should come: a few refresh intervals with no line, then what came. */
async function quietAfter(panel: FakePanel): Promise<string[]> {
	const before = panel.lines.length
	await new Promise((resolve) => setTimeout(resolve, 4 * REFRESH))
	return panel.texts().slice(before)
}

test('a press sends at once and refreshes at the interval; the release sends one stop', async () => {
	const r = await rig()
	try {
		const pressed = Date.now()
		r.holds.press('button-1', 'move', 'move up 20')
		await r.panel.until(() => count(r.panel, 'move up 20') >= 5, 'five moves')
		const times = r.panel.lines.filter((l) => l.text === 'move up 20').map((l) => l.at)
		assert.ok(times[0] - pressed < REFRESH, `the first move came ${times[0] - pressed} ms after the press`)
		const gaps = times.slice(1).map((t, i) => t - times[i])
		assert.ok(
			gaps.every((g) => g >= REFRESH - 15 && g < REFRESH + 250),
			`refreshes ${gaps} ms apart for an interval of ${REFRESH}`,
		)
		r.holds.release('button-1')
		await r.panel.until(() => count(r.panel, 'stop') === 1, 'the stop')
		assert.deepEqual(await quietAfter(r.panel), [])
		assert.equal(r.panel.texts().at(-1), 'stop')
		// A second release, or one of a button that holds nothing, sends nothing more.
		r.holds.release('button-1')
		r.holds.release('button-2')
		assert.deepEqual(await quietAfter(r.panel), [])
	} finally {
		await r.close()
	}
})

test('zoom and a move are held apart, each ended by its own stop', async () => {
	const r = await rig()
	try {
		r.holds.press('a', 'move', 'move left')
		r.holds.press('b', 'lens', 'zoom tele')
		await r.panel.until(() => count(r.panel, 'zoom tele') >= 2 && count(r.panel, 'move left') >= 2, 'both refreshed')
		r.holds.release('b')
		await r.panel.until(() => count(r.panel, 'lens stop') === 1, 'the lens stop')
		const moves = count(r.panel, 'move left')
		await r.panel.until(() => count(r.panel, 'move left') > moves, 'the move still refreshed')
		assert.equal(count(r.panel, 'stop'), 0)
		r.holds.stop('move')
		await r.panel.until(() => count(r.panel, 'stop') === 1, 'the stop')
		assert.deepEqual(await quietAfter(r.panel), [])
	} finally {
		await r.close()
	}
})

test('a hold longer than the maximum is stopped, with a warning', async () => {
	const r = await rig({ maxHoldMs: 250 })
	try {
		const pressed = Date.now()
		r.holds.press('button-1', 'move', 'move down')
		await r.panel.until(() => count(r.panel, 'stop') === 1, 'the stop at the maximum')
		const stoppedAt = r.panel.lines.find((l) => l.text === 'stop')!.at
		assert.ok(stoppedAt - pressed >= 240, `stopped after ${stoppedAt - pressed} ms`)
		assert.deepEqual(await quietAfter(r.panel), [])
		assert.ok(r.log.some((l) => l.startsWith('warn:') && l.includes('held longer than 250 ms')), r.log.join('\n'))
		// The button's release after it sends no second stop.
		r.holds.release('button-1')
		assert.deepEqual(await quietAfter(r.panel), [])
	} finally {
		await r.close()
	}
})

test('a lost connection ends the hold: nothing is refreshed on the next one', async () => {
	const r = await rig()
	try {
		r.holds.press('button-1', 'move', 'move right')
		await r.panel.until(() => count(r.panel, 'move right') >= 2, 'the hold refreshed')
		const ready = once(r.link, 'ready')
		r.panel.dropClients()
		await ready
		assert.deepEqual(await quietAfter(r.panel), [])
		assert.deepEqual(r.panel.texts(2), [`auth ${TOKEN}`])
		assert.equal(r.holds.held('move'), undefined)
		r.holds.release('button-1')
		assert.deepEqual(await quietAfter(r.panel), [])
		// A new press works on the new connection.
		r.holds.press('button-1', 'move', 'move right')
		await r.panel.until(() => count(r.panel, 'move right', 2) >= 1, 'the move on the new connection')
	} finally {
		await r.close()
	}
})

test('a configuration change and the module closing each send the stop before anything else', async () => {
	const r = await rig()
	try {
		r.holds.press('button-1', 'move', 'move up')
		r.holds.press('button-2', 'lens', 'focus far')
		await r.panel.until(() => count(r.panel, 'focus far') >= 1, 'the focus')
		r.holds.configure({ refreshMs: REFRESH })
		await r.panel.until(() => count(r.panel, 'stop') === 1 && count(r.panel, 'lens stop') === 1, 'both stops')
		assert.deepEqual(await quietAfter(r.panel), [])

		// Closing: the stop is written, then the connection ends after it.
		r.holds.press('button-1', 'move', 'move up')
		await r.panel.until(() => count(r.panel, 'move up') >= 2, 'held again')
		r.holds.endAll('the module is closing')
		r.link.stop()
		await r.panel.until(() => r.panel.sockets.every((s) => s.readableEnded || s.destroyed), 'the connection closed')
		assert.equal(count(r.panel, 'stop'), 2)
		assert.equal(r.panel.texts().at(-1), 'stop')
	} finally {
		await r.close()
	}
})

for (const refusal of ['error overtaken', 'error capped']) {
	test(`"${refusal}" ends the hold without a retry and without a stop`, async () => {
		const r = await rig()
		let moves = 0
		r.panel.answer = (line) => (line.startsWith('auth') ? 'ok' : line === 'move up' && ++moves >= 2 ? refusal : 'ok')
		try {
			r.holds.press('button-1', 'move', 'move up')
			await r.panel.until(() => moves >= 2, 'the refused refresh')
			assert.deepEqual(await quietAfter(r.panel), [])
			assert.equal(count(r.panel, 'stop'), 0, 'a stop would end the move of whoever took it over')
			assert.ok(r.log.some((l) => l.includes(refusal) && l.includes('press again')), r.log.join('\n'))
			r.holds.release('button-1')
			assert.deepEqual(await quietAfter(r.panel), [])
		} finally {
			await r.close()
		}
	})
}

test('a refused move ends its hold with a stop', async () => {
	const r = await rig()
	r.panel.answer = (line) => (line.startsWith('auth') ? 'ok' : line === 'move up' ? 'error locked' : 'ok')
	try {
		r.holds.press('button-1', 'move', 'move up')
		await r.panel.until(() => count(r.panel, 'stop') === 1, 'the stop')
		assert.deepEqual(r.panel.texts().slice(1), ['move up', 'stop'])
		assert.ok(r.log.some((l) => l === 'warn: "move up" refused: error locked'), r.log.join('\n'))
	} finally {
		await r.close()
	}
})

test('a press while not connected is refused with a log line, and nothing is held', async () => {
	const { lines, log } = recordingLog()
	const link = new PanelLink({ host: '127.0.0.1', port: 1, token: TOKEN, log })
	const holds = new Holds(link, { log })
	holds.press('button-1', 'move', 'move up')
	assert.equal(holds.held('move'), undefined)
	assert.ok(lines.some((l) => l.startsWith('warn: Not sent') && l.endsWith('move up')), lines.join('\n'))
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
