// The moves the module's held keys keep alive. A press sends its move (or zoom/focus) at once and
// repeats it well inside the panel's lease. Each kind (pan/tilt, lens) follows the panel's own
// latest-start rule over the keys held: the last key pressed drives, and when it is let go the
// key held before it drives again. Letting go of the last key sends `release` (`lens release`):
// the panel ends only this client's own hold, so a key let go after another source took the move
// over never stops that source's move. Only the Stop buttons send `stop`.
import type { Log } from './PanelLink.js'

/** The link as Holds uses it: PanelLink, or a stand-in. */
export interface Sender {
	readonly ready: boolean
	send(command: string, quiet?: boolean): Promise<string>
}

/** The panel keeps one move and one zoom/focus hold for each client. */
export type HoldKind = 'move' | 'lens'

export const kRelease: Record<HoldKind, string> = { move: 'release', lens: 'lens release' }
export const kStop: Record<HoldKind, string> = { move: 'stop', lens: 'lens stop' }

export interface HoldOptions {
	/** How often a held command is repeated. */
	refreshMs?: number
	/** A hold longer than this is let go of: the guard for a surface unplugged mid-hold. */
	maxHoldMs?: number
	/** The panel's MoveLeaseMs, for the warning on a refresh too slow for it. */
	leaseMs?: number
	log?: Log
}

interface Key {
	key: string
	/** The line, made again at each refresh (a key without a speed of its own follows the module's). */
	line: () => string
}

/** A held command: a line, or what makes it at each refresh. */
export type HeldCommand = string | (() => string)

/** One kind's keys, oldest first; the last drives while `refresh` runs. */
interface Kind {
	keys: Key[]
	refresh: NodeJS.Timeout | null
	limit: NodeJS.Timeout | null
	/** The panel refused a refresh (overtaken, capped): it waits for this client's `release`. */
	refused: boolean
}

// Answers after which the panel has taken the hold away from this client: no refresh may take
// it back. The key's let-go sends `release`, which ends the refusal and nothing of the other's.
const kTakenAway = new Set(['error overtaken', 'error capped'])

export class Holds {
	#options: Required<Omit<HoldOptions, 'log'>>
	readonly #log: Log
	readonly #link: Sender
	readonly #kinds: Record<HoldKind, Kind> = {
		move: { keys: [], refresh: null, limit: null, refused: false },
		lens: { keys: [], refresh: null, limit: null, refused: false },
	}

	constructor(link: Sender, options: HoldOptions = {}) {
		this.#link = link
		this.#log = options.log ?? (() => undefined)
		this.#options = { refreshMs: 300, maxHoldMs: 30000, leaseMs: 1000 }
		const { log: _log, ...timings } = options
		this.#options = { ...this.#options, ...Object.fromEntries(Object.entries(timings).filter(([, v]) => v)) }
		const { refreshMs, leaseMs } = this.#options
		if (refreshMs > leaseMs / 3) {
			this.#log(
				'warn',
				`The refresh interval ${refreshMs} ms is above a third of the panel's lease (${leaseMs} ms): a late refresh lets the move stop mid-hold`,
			)
		}
	}

	/** What drives a kind now: the command and the key that holds it. */
	held(kind: HoldKind): { key: string; command: string } | undefined {
		const top = this.#kinds[kind].keys.at(-1)
		return this.#kinds[kind].refresh && top ? { key: top.key, command: top.line() } : undefined
	}

	/**
	 * Key `key` pressed: its command drives the kind now and is repeated until the key is let go.
	 * Resolves with the panel's first answer; rejects when it could not be sent.
	 */
	async press(key: string, kind: HoldKind, command: HeldCommand): Promise<string> {
		const line = typeof command === 'string' ? () => command : command
		if (!this.#link.ready) {
			// Sent anyway, for the link's refusal: the caller reports it.
			return this.#link.send(line())
		}
		const k = this.#kinds[kind]
		if (k.refused) {
			// A new press is a new start, not a refresh of the refused hold: let go of that first.
			// The keys held when it was refused stay dead until pressed again.
			this.#idle(kind)
			this.#quietly(kRelease[kind])
		}
		k.keys = k.keys.filter((held) => held.key !== key)
		k.keys.push({ key, line })
		return this.#drive(kind)
	}

	/**
	 * Key `key` let go: it no longer holds anything. The key held before it drives again; with
	 * none, `release` lets go of the module's own hold (answered `ok` even when the panel ended
	 * it already: overtaken, capped, or the connection it was held on is gone).
	 */
	async release(key: string, kind: HoldKind): Promise<string> {
		const k = this.#kinds[kind]
		const driving = k.keys.at(-1)?.key === key && k.refresh !== null
		k.keys = k.keys.filter((held) => held.key !== key)
		if (k.keys.length > 0 && k.refresh !== null) {
			return driving ? this.#drive(kind) : 'ok'
		}
		this.#idle(kind)
		// A connection gone took the holds on it with it: nothing is left to let go of.
		return this.#link.ready ? this.#link.send(kRelease[kind]) : 'ok'
	}

	/** The Stop buttons: `stop` (`lens stop`) ends the kind whoever holds it; the keys go quiet. */
	async stop(kind: HoldKind): Promise<string> {
		this.#idle(kind)
		return this.#link.send(kStop[kind])
	}

	/**
	 * Every hold ends. With `letGo` false (the connection is gone) nothing is sent: the panel ends
	 * a closed connection's holds itself. Keys still down send `release` when let go.
	 */
	endAll(reason: string, letGo = true): void {
		for (const kind of ['move', 'lens'] as const) {
			const driving = this.held(kind)
			this.#idle(kind)
			if (!driving) continue
			this.#log('info', `"${driving.command}" ended: ${reason}`)
			if (letGo && this.#link.ready) this.#quietly(kRelease[kind])
		}
	}

	async #drive(kind: HoldKind): Promise<string> {
		const k = this.#kinds[kind]
		const top = k.keys.at(-1)
		if (!top) return 'ok'
		if (k.refresh) clearInterval(k.refresh)
		k.refresh = setInterval(() => void this.#send(kind, top).catch(() => undefined), this.#options.refreshMs)
		if (!k.limit) {
			k.limit = setTimeout(() => {
				this.#log(
					'warn',
					`"${top.line()}" held longer than ${this.#options.maxHoldMs} ms: let go of; release the key and press it again`,
				)
				this.#idle(kind)
				this.#quietly(kRelease[kind])
			}, this.#options.maxHoldMs)
		}
		return this.#send(kind, top)
	}

	async #send(kind: HoldKind, key: Key): Promise<string> {
		const k = this.#kinds[kind]
		const line = key.line()
		const answer = await this.#link.send(line, true)
		if (k.keys.at(-1) !== key || k.refresh === null || answer === 'ok') return answer
		if (kTakenAway.has(answer)) {
			this.#log('warn', `"${line}" ended by the panel (${answer}); release the key and press it again`)
		} else {
			this.#log('warn', `"${line}" refused: ${answer}`)
		}
		// Refused: nothing more is sent until a key is let go (which sends `release`).
		this.#idle(kind, false)
		k.refused = kTakenAway.has(answer)
		return answer
	}

	/** The kind stops refreshing; with `forget`, its keys are forgotten too. */
	#idle(kind: HoldKind, forget = true): void {
		const k = this.#kinds[kind]
		if (k.refresh) clearInterval(k.refresh)
		if (k.limit) clearTimeout(k.limit)
		k.refresh = k.limit = null
		if (forget) {
			k.keys = []
			k.refused = false
		}
	}

	#quietly(command: string): void {
		this.#link.send(command).then(
			(answer) => {
				if (answer !== 'ok') this.#log('warn', `"${command}" answered: ${answer}`)
			},
			() => undefined,
		)
	}
}
