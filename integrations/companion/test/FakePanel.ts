// A stand-in for the panel's remote port on 127.0.0.1 (port 0): records each connection's lines
// with the time they came, and answers them as the test's `answer` says.
import { once } from 'node:events'
import net from 'node:net'

export interface Line {
	text: string
	at: number
	connection: number
}

export type Answer = (line: string, connection: number) => string | null

export const TOKEN = '57d34b839b0703582109de3eb2fee9a11403b4988a02af4121d9ddede0ba1146'

export const STATUS = 'ok camera=3 protocol=Pelco-D port=COM1 link=up logged-in=yes moving=no camera-name=Gate%20A'

/** The panel's own answers, for a panel logged in with this token. */
export const panelAnswers: Answer = (line) => {
	if (line.startsWith('auth ')) return line === `auth ${TOKEN}` ? 'ok' : 'error wrong token'
	if (line === 'status') return STATUS
	if (line === 'cameras') return 'ok'
	return 'ok'
}

const kKindOf = (line: string): 'move' | 'lens' | undefined =>
	/^move /.test(line) ? 'move' : /^(zoom|focus) /.test(line) ? 'lens' : undefined

/**
 * The panel's refusals, as it keeps them for each client: once refused (overtaken or capped), a
 * client's starts and refreshes of that hold get the same answer until it sends `release` (`lens
 * release`) or `stop` (`lens stop`), or its connection ends. Everything else as `base` answers.
 */
export class Refusals {
	readonly #refused = new Map<string, string>()
	constructor(readonly base: Answer = panelAnswers) {}

	/** From now on `connection`'s `kind` is refused with `answer`. */
	refuse(connection: number, kind: 'move' | 'lens', answer: string): void {
		this.#refused.set(`${connection} ${kind}`, answer)
	}

	readonly answer: Answer = (line, connection) => {
		const kind = kKindOf(line)
		if (kind) return this.#refused.get(`${connection} ${kind}`) ?? this.base(line, connection)
		if (line === 'release' || line === 'stop') this.#refused.delete(`${connection} move`)
		if (line === 'lens release' || line === 'lens stop') this.#refused.delete(`${connection} lens`)
		return this.base(line, connection)
	}
}

export class FakePanel {
	readonly lines: Line[] = []
	readonly sockets: net.Socket[] = []
	answer: Answer = panelAnswers
	#server: net.Server
	#waiters: Array<() => void> = []
	#connections = 0

	constructor() {
		this.#server = this.#make()
	}

	#make(): net.Server {
		return net.createServer((socket) => {
			const connection = ++this.#connections
			this.sockets.push(socket)
			socket.setEncoding('utf8')
			let buffer = ''
			socket.on('data', (chunk: string) => {
				buffer += chunk
				let end: number
				while ((end = buffer.indexOf('\n')) >= 0) {
					const text = buffer.slice(0, end)
					buffer = buffer.slice(end + 1)
					this.lines.push({ text, at: Date.now(), connection })
					const reply = this.answer(text, connection)
					if (reply !== null && !socket.destroyed) socket.write(reply + '\n')
					if (reply === 'error wrong token') socket.end()
				}
				this.#wake()
			})
			socket.on('error', () => undefined)
			socket.on('close', () => this.#wake())
			this.#wake()
		})
	}

	get connections(): number {
		return this.#connections
	}

	async listen(port = 0): Promise<number> {
		this.#server.listen(port, '127.0.0.1')
		await once(this.#server, 'listening')
		return (this.#server.address() as net.AddressInfo).port
	}

	/** Every client dropped and the port closed; listen(port) opens it again. */
	async close(): Promise<void> {
		for (const socket of this.sockets) socket.destroy()
		this.sockets.length = 0
		await new Promise<void>((resolve) => this.#server.close(() => resolve()))
		this.#server = this.#make()
	}

	/** Drops every client, the port staying open. */
	dropClients(): void {
		for (const socket of this.sockets) socket.destroy()
		this.sockets.length = 0
	}

	texts(connection?: number): string[] {
		return this.lines.filter((l) => connection === undefined || l.connection === connection).map((l) => l.text)
	}

	/** Resolves once `test` holds, checked at every line and connection; rejects after `ms`. */
	async until(test: () => boolean, what: string, ms = 5000): Promise<void> {
		if (test()) return Promise.resolve()
		return new Promise((resolve, reject) => {
			const timer = setTimeout(() => {
				this.#waiters = this.#waiters.filter((w) => w !== check)
				reject(new Error(`timed out waiting for ${what}; lines: ${JSON.stringify(this.texts())}`))
			}, ms)
			const check = (): void => {
				if (!test()) return
				clearTimeout(timer)
				this.#waiters = this.#waiters.filter((w) => w !== check)
				resolve()
			}
			this.#waiters.push(check)
		})
	}

	#wake(): void {
		for (const waiter of [...this.#waiters]) waiter()
	}
}

/** A log that keeps every line, for the checks on what it says (and never says). */
export function recordingLog(): { lines: string[]; log: (level: string, message: string) => void } {
	const lines: string[] = []
	return { lines, log: (level, message) => lines.push(`${level}: ${message}`) }
}
