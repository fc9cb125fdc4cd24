import assert from 'node:assert/strict'
import { once } from 'node:events'
import { test } from 'node:test'
import { NotSent, PanelLink, type LinkOptions } from '../src/PanelLink.js'
import { FakePanel, recordingLog, TOKEN } from './FakePanel.js'

async function started(
	panel: FakePanel,
	options: Partial<LinkOptions> = {},
): Promise<{ link: PanelLink; log: string[]; port: number }> {
	const port = await panel.listen()
	const { lines, log } = recordingLog()
	const link = new PanelLink({
		host: '127.0.0.1',
		port,
		token: TOKEN,
		reconnectMs: 50,
		reconnectMaxMs: 200,
		log,
		...options,
	})
	const ready = once(link, 'ready')
	link.start()
	await ready
	return { link, log: lines, port }
}

test('each command gets the answer that came back for it, in order', async () => {
	const panel = new FakePanel()
	panel.answer = (line) => (line.startsWith('auth') ? 'ok' : `ok answer-to ${line}`)
	const { link } = await started(panel)
	try {
		const answers = await Promise.all(['status', 'move up 10', 'stop', 'camera 2'].map(async (c) => link.send(c)))
		assert.deepEqual(answers, [
			'ok answer-to status',
			'ok answer-to move up 10',
			'ok answer-to stop',
			'ok answer-to camera 2',
		])
		assert.deepEqual(panel.texts(), [`auth ${TOKEN}`, 'status', 'move up 10', 'stop', 'camera 2'])
	} finally {
		link.stop()
		await panel.close()
	}
})

test('auth goes first on every connection, and commands wait for it', async () => {
	const panel = new FakePanel()
	const { link, log } = await started(panel)
	try {
		assert.equal(await link.send('move up'), 'ok')
		panel.dropClients()
		await once(link, 'down')
		// Not authenticated now: refused at once, with a line that says so.
		await assert.rejects(link.send('move down'), NotSent)
		assert.ok(
			log.some((l) => l.startsWith('warn: Not sent') && l.endsWith('move down')),
			log.join('\n'),
		)
		await once(link, 'ready')
		assert.equal(await link.send('status'), panel.answer('status', 2))
		assert.deepEqual(panel.texts(1), [`auth ${TOKEN}`, 'move up'])
		assert.deepEqual(panel.texts(2), [`auth ${TOKEN}`, 'status'])
	} finally {
		link.stop()
		await panel.close()
	}
})

test('reconnects after the first delay, doubling it up to the most, and again after a panel restart', async () => {
	const panel = new FakePanel()
	// A panel that takes the connection and closes it at once, as a busy or restarting one does.
	panel.answer = (line) => (line.startsWith('auth') && panel.connections === 1 ? 'ok' : null)
	const { link, port } = await started(panel, { reconnectMs: 40, reconnectMaxMs: 320 })
	try {
		panel.dropClients()
		const seen: number[] = []
		const count = panel.connections
		for (let n = 1; n <= 5; ++n) {
			await panel.until(() => panel.connections >= count + n, `connection ${count + n}`)
			seen.push(Date.now())
			panel.dropClients()
		}
		const gaps = seen.slice(1).map((t, i) => t - seen[i])
		// 80, 160, 320, 320: each wait at least the doubled delay, and never past the most.
		const least = [80, 160, 320, 320]
		assert.ok(
			gaps.every((g, i) => g >= least[i] - 5),
			`gaps ${gaps}`,
		)
		assert.ok(gaps[3] < 320 + 300, `gaps ${gaps}`)

		// The port closed and opened again: connected and authenticated once more.
		await panel.close()
		panel.answer = () => 'ok'
		const ready = once(link, 'ready')
		await panel.listen(port)
		await ready
		assert.equal(await link.send('stop'), 'ok')
		assert.deepEqual(panel.texts(panel.connections), [`auth ${TOKEN}`, 'stop'])

		// Authenticated, the delay starts again from the first.
		const dropped = Date.now()
		const again = panel.connections + 1
		panel.dropClients()
		await panel.until(() => panel.connections >= again, 'the reconnect')
		assert.ok(Date.now() - dropped < 250, `reconnected after ${Date.now() - dropped} ms, not about 40`)
	} finally {
		link.stop()
		await panel.close()
	}
})

test('a wrong token is reported and retried later, and no token is ever in the log', async () => {
	const panel = new FakePanel()
	const wrong = 'f00dfeedf00dfeedf00dfeedf00dfeedf00dfeedf00dfeedf00dfeedf00dfeed'
	const { link, log, port } = await started(panel)
	const bad = new PanelLink({
		host: '127.0.0.1',
		port,
		token: wrong,
		reconnectMs: 30,
		log: (level, message) => log.push(`${level}: ${message}`),
	})
	try {
		// A second auth on a connection that has one, as a user's own action might send it.
		assert.equal(await link.send('status'), panel.answer('status', 1))
		await link.send('auth ' + TOKEN)
		const refused = once(bad, 'authFailed')
		bad.start()
		assert.deepEqual(await refused, ['error wrong token'])
		await panel.until(() => panel.texts().filter((t) => t === `auth ${wrong}`).length >= 2, 'a second try')
		assert.equal(bad.ready, false)
		assert.ok(
			log.some((l) => l.includes('refused the token: error wrong token')),
			log.join('\n'),
		)
		assert.ok(
			log.some((l) => l === 'debug: > auth ****'),
			'the auth line is shown masked',
		)
		for (const line of log) {
			assert.ok(!line.includes(TOKEN.slice(0, 12)) && !line.includes(wrong.slice(0, 12)), line)
		}
	} finally {
		bad.stop()
		link.stop()
		await panel.close()
	}
})

test('a command left unanswered closes the connection and refuses what waited', async () => {
	const panel = new FakePanel()
	// A panel that stops answering at `status`: answers come in order, so nothing after it either.
	let stuck = false
	panel.answer = (line, connection) => {
		if (line.startsWith('auth')) return 'ok'
		stuck ||= connection === 1 && line === 'status'
		return stuck && connection === 1 ? null : 'ok'
	}
	const { link } = await started(panel, { answerTimeoutMs: 150 })
	try {
		const asked = Date.now()
		const status = link.send('status')
		const after = link.send('stop')
		await assert.rejects(status, NotSent)
		await assert.rejects(after, NotSent)
		assert.ok(Date.now() - asked >= 140)
		await once(link, 'ready')
		assert.equal(panel.connections, 2)
	} finally {
		link.stop()
		await panel.close()
	}
})

test('a token that would not stay one line is never sent', () => {
	const { lines, log } = recordingLog()
	for (const token of ['', 'two words', `${TOKEN}\nmove up`, 'é']) {
		const link = new PanelLink({ host: '127.0.0.1', port: 1, token, log })
		link.start()
		assert.equal(link.state, 'stopped', JSON.stringify(token))
	}
	assert.equal(lines.filter((l) => l.includes('not connecting')).length, 4)
	assert.ok(lines.every((l) => !l.includes(TOKEN)))
})

test('lines that would break the protocol are never written', async () => {
	const panel = new FakePanel()
	const { link, log } = await started(panel)
	try {
		await assert.rejects(link.send('preset call A\nmove up'), NotSent)
		await assert.rejects(link.send('preset call ' + 'x'.repeat(300)), NotSent)
		assert.equal(await link.send('status'), panel.answer('status', 1))
		assert.deepEqual(panel.texts(), [`auth ${TOKEN}`, 'status'])
		assert.equal(log.filter((l) => l.startsWith('error: Not sent')).length, 2)
	} finally {
		link.stop()
		await panel.close()
	}
})

test('a busy panel is tried again, and is not taken for a wrong token', async () => {
	const panel = new FakePanel()
	let tries = 0
	panel.answer = (line) => (line.startsWith('auth') ? (++tries === 1 ? 'error busy' : 'ok') : 'ok')
	const port = await panel.listen()
	const { lines, log } = recordingLog()
	const link = new PanelLink({ host: '127.0.0.1', port, token: TOKEN, reconnectMs: 30, log })
	let refused = false
	link.on('authFailed', () => (refused = true))
	try {
		const ready = once(link, 'ready')
		link.start()
		await ready
		assert.equal(tries, 2)
		assert.equal(refused, false)
		assert.ok(
			lines.some((l) => l === 'warn: The panel is busy checking tokens: trying again'),
			lines.join('\n'),
		)
	} finally {
		link.stop()
		await panel.close()
	}
})
